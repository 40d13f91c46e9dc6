// TlsSession on OpenSSL: the client context, a socket BIO that never raises SIGPIPE, and the
// reasons a handshake fails in words a user understands.
#include "tlssession.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace {

int descriptor(BIO *bio)
{
    return int(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool retryable()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE on a closed connection.
int bioWrite(BIO *bio, const char *data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(descriptor(bio), data, std::size_t(size), MSG_NOSIGNAL);
    if (sent < 0 && retryable())
        BIO_set_retry_write(bio);
    return int(sent);
}

int bioRead(BIO *bio, char *buffer, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t got = ::recv(descriptor(bio), buffer, std::size_t(size), 0);
    if (got < 0 && retryable())
        BIO_set_retry_read(bio);
    if (got == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF); // tells the connection's end from a failure
    return int(got);
}

long bioControl(BIO *bio, int command, long, void *)
{
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    default:
        return 0;
    }
}

int bioCreate(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD *socketMethod()
{
    static BIO_METHOD *const method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "starsock");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

struct ContextFree
{
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};

// One client context per extra CA file, kept for the run; a file that cannot be read is tried
// again next time.
SSL_CTX *clientContext(const QString &caFile, QString &error)
{
    static std::map<QString, std::unique_ptr<SSL_CTX, ContextFree>> contexts;
    if (auto found = contexts.find(caFile); found != contexts.end())
        return found->second.get();
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        error = QStringLiteral("TLS is not available");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context.get());
    if (!caFile.isEmpty() &&
        SSL_CTX_load_verify_locations(context.get(), QFile::encodeName(caFile).constData(),
                                      nullptr) != 1) {
        ERR_clear_error();
        error = QStringLiteral("the CA file ") + caFile + QStringLiteral(" cannot be read");
        return nullptr;
    }
    // A connection's end without close_notify is told apart (see cutOff()); the moving buffer
    // lets a send that would block be retried from a new copy of the same bytes.
    SSL_CTX_set_mode(context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return contexts.emplace(caFile, std::move(context)).first->second.get();
}

bool isAddress(const std::string &name)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, name.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

QString verifyFailure(long result, const QString &host)
{
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("the certificate of ") + host + QStringLiteral(" has expired");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("the certificate of ") + host + QStringLiteral(" is not valid yet");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("the certificate is for another host, not ") + host;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QStringLiteral("the certificate of ") + host +
               QStringLiteral(" has an unknown issuer");
    default:
        return QStringLiteral("the certificate of ") + host + QStringLiteral(" is refused: ") +
               QString::fromLatin1(X509_verify_cert_error_string(result));
    }
}

} // namespace

TlsSession::TlsSession(int fd, const std::string &serverName, const QString &caFile)
    : m_serverName(serverName)
{
    SSL_CTX *context = clientContext(caFile, m_error);
    if (!context)
        return;
    m_ssl = SSL_new(context);
    BIO *bio = m_ssl ? BIO_new(socketMethod()) : nullptr;
    if (!bio) {
        fail(QStringLiteral("TLS is not available"));
        return;
    }
    BIO_set_data(bio, reinterpret_cast<void *>(std::intptr_t(fd)));
    SSL_set_bio(m_ssl, bio, bio);
    // Names are checked whole (no partial wildcards such as "w*.example.org"), and against the
    // subject alternative names only: a common name alone names no host.
    SSL_set_hostflags(m_ssl,
                      X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (isAddress(serverName)) {
        // Server name indication carries host names only; an address is checked as such.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), serverName.c_str());
    } else {
        SSL_set_tlsext_host_name(m_ssl, serverName.c_str());
        SSL_set1_host(m_ssl, serverName.c_str());
    }
}

TlsSession::~TlsSession()
{
    if (m_ssl)
        SSL_free(m_ssl);
}

void TlsSession::fail(const QString &reason)
{
    m_broken = true;
    if (m_error.isEmpty())
        m_error = reason;
}

TlsSession::Step TlsSession::handshake()
{
    if (!m_ssl) {
        fail(QStringLiteral("TLS is not available"));
        return Step::Failed;
    }
    m_wantsWrite = false;
    ERR_clear_error();
    const int returned = SSL_connect(m_ssl);
    if (returned == 1)
        return Step::Done;
    const int error = SSL_get_error(m_ssl, returned);
    if (error == SSL_ERROR_WANT_READ)
        return Step::WantRead;
    if (error == SSL_ERROR_WANT_WRITE) {
        m_wantsWrite = true;
        return Step::WantWrite;
    }
    const QString host = QString::fromStdString(m_serverName);
    const long verified = SSL_get_verify_result(m_ssl);
    const unsigned long code = ERR_peek_last_error();
    if (verified != X509_V_OK) {
        fail(verifyFailure(verified, host));
    } else if (code != 0 && ERR_reason_error_string(code) &&
               ERR_GET_REASON(code) != SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        fail(QStringLiteral("the TLS handshake with ") + host + QStringLiteral(" failed: ") +
             QString::fromLatin1(ERR_reason_error_string(code)));
    } else {
        fail(host + QStringLiteral(" closed the connection during the TLS handshake"));
    }
    ERR_clear_error();
    return Step::Failed;
}

bool TlsSession::endedUnannounced(int error) const
{
    // The socket came to its end (the BIO saw it) and OpenSSL took it for no orderly close.
    BIO *bio = SSL_get_rbio(m_ssl);
    return (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL) && bio &&
           BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
}

ssize_t TlsSession::result(int returned)
{
    m_wantsWrite = false;
    if (returned > 0)
        return returned;
    const int error = SSL_get_error(m_ssl, returned);
    if (endedUnannounced(error)) {
        // The connection ended, but nothing says the peer meant it to: it may have been cut.
        m_cutOff = true;
        m_broken = true;
        ERR_clear_error();
        return 0;
    }
    switch (error) {
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_WANT_WRITE:
        m_wantsWrite = true;
        [[fallthrough]];
    case SSL_ERROR_WANT_READ:
        errno = EAGAIN;
        return -1;
    default:
        m_broken = true;
        ERR_clear_error();
        errno = EIO;
        return -1;
    }
}

ssize_t TlsSession::read(char *buffer, std::size_t size)
{
    if (!m_ssl || m_broken) {
        errno = EIO;
        return -1;
    }
    ERR_clear_error();
    return result(SSL_read(m_ssl, buffer, int(std::min<std::size_t>(size, INT32_MAX))));
}

ssize_t TlsSession::write(const char *data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (!m_ssl || m_broken) {
        errno = EIO;
        return -1;
    }
    ERR_clear_error();
    const ssize_t sent =
        result(SSL_write(m_ssl, data, int(std::min<std::size_t>(size, INT32_MAX))));
    if (sent == 0) {
        // The peer said close_notify: nothing more can go out.
        errno = EPIPE;
        return -1;
    }
    return sent;
}

void TlsSession::shutdown()
{
    if (!m_ssl || m_broken || m_shutDown || !SSL_is_init_finished(m_ssl))
        return;
    m_shutDown = true;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}
