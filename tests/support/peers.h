// Real peers for the tests: nginx (DAV PUT and a Basic-protected area) and tinyproxy in front of
// it; lighttpd and Apache as WebDAV servers; aiosmtpd as the mail server; Ceph's RADOS Gateway as
// the S3 store.
#pragma once

#include "testcertificates.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Starts both on free 127.0.0.1 ports with their own configuration in a temporary folder and
// stops them when destroyed. The protected area is "/private/", user alice, password s3cret,
// realm "Upload area"; "/held/" is protected the same way, but there nginx waits two minutes
// for the body of an upload it refused before it closes (elsewhere 200 ms); "/forbidden/"
// answers 403 to everything, "/nomove/" knows no MOVE. With TLS, nginx also serves the same
// folder over TLS on one port for each kind of test certificate, the good one with the protected
// area too. On one more port nginx serves two sites by name: "site.test" and, for any other Host,
// "default.test".
class Peers
{
public:
    explicit Peers(bool tls = false);
    ~Peers();

    // Whether both answered on their ports; error() says why not.
    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }

    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    std::uint16_t webPort() const { return m_webPort; }
    std::uint16_t proxyPort() const { return m_proxyPort; }
    // The port of the sites served by name, and the folder of one of them ("site.test",
    // "default.test"): a URL path "/x" of the site is the file namedRoot(site) + "/x".
    std::uint16_t namedPort() const { return m_namedPort; }
    QString namedRoot(const QString &site) const;
    // With TLS: "https://127.0.0.1:PORT/" of the server showing that certificate, and the test CA.
    QString secureUrl(TestCertificates::Kind kind = TestCertificates::Good) const;
    std::uint16_t securePort(TestCertificates::Kind kind = TestCertificates::Good) const
    {
        return m_securePorts[kind];
    }
    QString caFile() const { return m_certificates ? m_certificates->caFile() : QString(); }
    const TestCertificates &certificates() const { return *m_certificates; }
    // The folder nginx serves: a URL path "/x" is the file documentRoot() + "/x".
    QString documentRoot() const;
    // tinyproxy's log: every request it forwarded, with its URI.
    QString proxyLog() const;
    QString nginxAccessLog() const;
    // The TLS servers' log: one "request line|Host header" a request.
    QString secureAccessLog() const;

private:
    bool startNginx();
    QByteArray nginxConfiguration();
    QByteArray secureServers();
    QByteArray namedServers();
    bool startTinyproxy();

    QTemporaryDir m_dir;
    qint64 m_nginx = 0, m_proxy = 0; // process ids
    std::uint16_t m_webPort = 0, m_proxyPort = 0, m_namedPort = 0;
    std::unique_ptr<TestCertificates> m_certificates;
    std::array<std::uint16_t, TestCertificates::KindCount> m_securePorts{};
    bool m_ok = false;
    QString m_error;
};

// aiosmtpd on a free 127.0.0.1 port with a handler that refuses a sender or recipient whose
// address starts with "refused", and keeps each message it accepts (unless told to drop them, as a
// bench does) with its envelope and what Python's mail reader makes of it.
class SmtpPeer
{
public:
    struct Message
    {
        QString mailFrom;
        QStringList rcptTos;
        QByteArray raw;                         // as received, the dot stuffing undone
        QList<QPair<QString, QString>> headers; // decoded, in order
        QString body;                           // decoded, lines ending in "\n"

        QStringList header(const QString &name) const;
    };

    explicit SmtpPeer(bool keepMessages = true);
    ~SmtpPeer();

    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    std::uint16_t port() const { return m_port; }
    // "250 2.0.0 Message accepted for delivery"
    static QString acceptedReply();

    // The messages accepted so far, oldest first; each call forgets them.
    QList<Message> takeMessages();

private:
    QTemporaryDir m_dir;
    qint64 m_pid = 0;
    std::uint16_t m_port = 0;
    bool m_ok = false;
    QString m_error;
};

// A WebDAV server on a free 127.0.0.1 port, in the foreground with its own configuration in a
// temporary folder, stopped when destroyed: lighttpd with mod_webdav, or Apache 2.4 with
// mod_dav_fs (as www-data when the tests run as root). Both answer 409 to a PUT into a missing
// folder. "/private/" asks for Basic credentials: alice, s3cret, realm "Upload area". The same
// user and password in the realm DigestRealm, with Digest: lighttpd's "/digest/" with SHA-256
// (its plain user file), "/digest-md5/" with MD5 (an htdigest file) and "/digest-any/" offering
// both; Apache's "/digest/" with MD5 (mod_auth_digest, htdigest), and "/digest-stale/" whose
// nonces expire after a second. "/forbidden/" answers 403 to everything, "/nomove/" 403 to a
// MOVE.
class DavPeer
{
public:
    static constexpr const char *DigestRealm = "Digest area";

    enum class Kind
    {
        Lighttpd,
        Apache,
    };

    explicit DavPeer(Kind kind);
    ~DavPeer();
    DavPeer(const DavPeer &) = delete;
    DavPeer &operator=(const DavPeer &) = delete;

    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    Kind kind() const { return m_kind; }
    static QString name(Kind kind) { return kind == Kind::Lighttpd ? "lighttpd" : "Apache"; }

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    // The folder served: a URL path "/x" is the file documentRoot() + "/x".
    QString documentRoot() const;
    // One line a request, "REQUEST-LINE STATUS" ("PUT /a%20b HTTP/1.0 201"), then
    // " If-Match: VALUE" when the request had one; every request answered so far included (the
    // call waits for the server to have logged them).
    QString accessLog() const;
    // Writes a file into the served folder as the server's own user, so it may replace it, as a
    // colleague's upload would be.
    bool plantFile(const QString &relativePath, const QByteArray &content) const;

private:
    bool startLighttpd();
    bool startApache();
    bool prepareFolders();

    Kind m_kind;
    QTemporaryDir m_dir;
    qint64 m_pid = 0;
    std::uint16_t m_port = 0;
    mutable int m_marks = 0;
    bool m_ok = false;
    QString m_error;
};

// An S3 store on a free 127.0.0.1 port: a one-node Ceph cluster (a monitor, one OSD keeping its
// objects in memory, at most 1 GiB) and its RADOS Gateway, started by tests/support/rgwpeer.sh
// in a temporary folder with a user of fresh random keys (the secret holds '/' and '+'). It
// verifies signatures but not the region of their scope, answers HTTP/1.0 requests (with
// "Connection: close", listings chunked all the same) and takes bucket names of 3 characters or
// more. Stopped when destroyed, and by the script's watch when the test program ends without
// that (a crash, a kill).
class RgwPeer
{
public:
    RgwPeer();
    ~RgwPeer();
    RgwPeer(const RgwPeer &) = delete;
    RgwPeer &operator=(const RgwPeer &) = delete;

    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    QString endpoint() const;
    const QByteArray &accessKey() const { return m_accessKey; }
    const QByteArray &secretKey() const { return m_secretKey; }
    // The cluster's folder, and the pids of its daemons (monitor, OSD, gateway).
    QString folder() const;
    QList<qint64> daemons() const;
    // Stops the cluster now (the destructor's work); true when no daemon of it is left.
    bool stop();
    // tests/support/rgwpeer.sh
    static QString script();

private:
    bool start();

    QTemporaryDir m_parent;
    std::uint16_t m_port = 0;
    QByteArray m_accessKey, m_secretKey;
    bool m_ok = false;
    QString m_error;
};

// Name lookups for the tests: "localhost" only, never a name server.
inline std::optional<std::uint32_t> LocalOnlyResolver(const std::string &host)
{
    if (host == "localhost")
        return htonl(INADDR_LOOPBACK);
    return std::nullopt;
}
