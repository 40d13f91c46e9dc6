// TMyWeb over TLS against real nginx with certificates of a test CA, through tinyproxy's CONNECT,
// and against a bare TLS server that ends its connections without close_notify.
#include "loopback.h"
#include "peerssuite.h"
#include "tempdir.h"
#include "webprobe.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Serves one TLS connection on a thread: reads the request, sends `response`, then closes the
// socket, saying close_notify first only when told to.
class BareTlsServer
{
public:
    BareTlsServer(const QString &certificate, const QString &key, QByteArray response,
                  bool closeNotify = false)
        : m_response(std::move(response))
        , m_closeNotify(closeNotify)
    {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_context, QFile::encodeName(certificate), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, QFile::encodeName(key), SSL_FILETYPE_PEM);
        m_thread = std::thread([this] { serve(); });
    }
    ~BareTlsServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        SSL_CTX_free(m_context);
    }
    std::uint16_t port() const { return m_listener.port(); }
    // What the client sent; call once the transfer has ended.
    QByteArray request()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    void serve()
    {
        pollfd waiting{m_listener.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int fd = m_listener.accept();
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL *ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            char buffer[4096];
            // A GET ends with three line ends.
            while (!m_request.contains("\r\n\r\n\r\n")) {
                const int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                m_request.append(buffer, got);
            }
            for (qsizetype sent = 0; sent < m_response.size();) {
                const int wrote =
                    SSL_write(ssl, m_response.constData() + sent,
                              int(std::min<qsizetype>(m_response.size() - sent, 16384)));
                if (wrote <= 0)
                    break;
                sent += wrote;
            }
        }
        if (m_closeNotify)
            SSL_shutdown(ssl);
        SSL_free(ssl); // without SSL_shutdown the connection just ends
        ::close(fd);
    }

    LoopbackListener m_listener{1};
    SSL_CTX *m_context = nullptr;
    QByteArray m_response, m_request;
    bool m_closeNotify;
    std::thread m_thread;
};

// A proxy for one connection: answers a CONNECT with 200 whatever it names and joins the client
// to 127.0.0.1:`port`, so that a tunnel to a name nobody can look up reaches a local server.
class TunnelRelay
{
public:
    explicit TunnelRelay(std::uint16_t port)
        : m_thread([this, port] { relay(port); })
    {}
    ~TunnelRelay()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::uint16_t port() const { return m_listener.port(); }
    // The request that asked for the tunnel; call once the transfer has ended.
    QByteArray request()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

private:
    void relay(std::uint16_t port)
    {
        pollfd waiting{m_listener.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int client = m_listener.accept();
        char buffer[16384];
        while (!m_request.contains("\r\n\r\n")) {
            pollfd p{client, POLLIN, 0};
            const ssize_t got =
                ::poll(&p, 1, 10000) == 1 ? ::recv(client, buffer, sizeof buffer, 0) : 0;
            if (got <= 0)
                break;
            m_request.append(buffer, got);
        }
        const QByteArray established = "HTTP/1.0 200 Connection established\r\n\r\n";
        ::send(client, established.constData(), std::size_t(established.size()), MSG_NOSIGNAL);
        const int server = connectToLoopback(port);
        for (pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
             ::poll(ends, 2, 10000) > 0;) {
            const int from = (ends[0].revents & (POLLIN | POLLHUP)) ? client : server;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0 || ::send(from == client ? server : client, buffer, std::size_t(got),
                                   MSG_NOSIGNAL) != got)
                break;
        }
        ::close(server);
        ::close(client);
    }

    LoopbackListener m_listener{1};
    QByteArray m_request;
    std::thread m_thread;
};

class TlsTest : public SecurePeersSuite
{
protected:
    void transfer(WebProbe &web, TMyWebAction action, const QString &url, const QString &local,
                  bool viaProxy = false)
    {
        aim(web, url, local, viaProxy, peers->proxyPort());
        ASSERT_TRUE(web.run(action, 60000));
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray served(const QString &path) const
    {
        return read(peers->documentRoot() + QLatin1Char('/') + path);
    }
    QByteArray secureLog() const { return read(peers->secureAccessLog()); }
    QByteArray hostOf(TestCertificates::Kind kind = TestCertificates::Good) const
    {
        return "127.0.0.1:" + QByteArray::number(peers->securePort(kind));
    }

    TempDir dir;
};

} // namespace

TEST_F(TlsTest, PutThenGetBackDirectAndThroughTheTunnel)
{
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
        const QString path = viaProxy ? "tls/tunnel.html" : "tls/direct.html";
        const QByteArray page = "<html>over TLS " + path.toUtf8() + "</html>";
        WebProbe web;
        web.setCaFile(peers->caFile());
        transfer(web, TMyWebAction::Put, peers->secureUrl() + path, dir.write("up.html", page),
                 viaProxy);
        EXPECT_EQ(web.last().info, MyWebInfo::Created);
        EXPECT_TRUE(web.Success());
        EXPECT_EQ(served(path), page);

        transfer(web, TMyWebAction::Get, peers->secureUrl() + path, dir.file("back.html"),
                 viaProxy);
        EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
        EXPECT_EQ(dir.read("back.html"), page);
        // Origin-form requests naming the host, also inside the tunnel (nginx logs a request
        // once its connection is over).
        const QByteArray put = "PUT /" + path.toUtf8() + " HTTP/1.0|" + hostOf() + "\n";
        const QByteArray get = "GET /" + path.toUtf8() + " HTTP/1.0|" + hostOf() + "\n";
        ASSERT_TRUE(QTest::qWaitFor([&] { return secureLog().contains(get); }));
        EXPECT_EQ(secureLog().count(put), 1);
        EXPECT_EQ(secureLog().count(get), 1);
    }
    QFile proxyLog(peers->proxyLog());
    ASSERT_TRUE(proxyLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(proxyLog.readAll().count("CONNECT " + hostOf()), 2);
}

TEST_F(TlsTest, UnauthorizedThenWithCredentials)
{
    WebProbe web;
    web.setCaFile(peers->caFile());
    const QString local = dir.write("secret.html", "classified over TLS");
    transfer(web, TMyWebAction::Put, peers->secureUrl() + "private/tls.html", local);
    EXPECT_TRUE(web.has(MyWebInfo::TraceOut, "Authenticate:Upload area"));
    EXPECT_EQ(web.last().info, MyWebInfo::Unauthorized);
    EXPECT_TRUE(served("private/tls.html").isEmpty());

    web.setUserCode(ShortString(QByteArray("alice:s3cret").toBase64()));
    transfer(web, TMyWebAction::Put, peers->secureUrl() + "private/tls.html", local);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_EQ(served("private/tls.html"), "classified over TLS");
}

// Each refusal ends the transfer at the handshake with its reason: no request, no file.
TEST_F(TlsTest, RefusedCertificatesSendNothing)
{
    const QString missingCa = dir.file("no/such/ca.pem");
    struct Case
    {
        TestCertificates::Kind kind;
        bool trustTestCa;
        QString caFile;
        QByteArray reason;
        QString host = QStringLiteral("127.0.0.1");
    } cases[] = {
        {TestCertificates::OtherName,
         true,
         {},
         "the certificate is for another host, not 127.0.0.1"},
        {TestCertificates::Expired, true, {}, "the certificate of 127.0.0.1 has expired"},
        {TestCertificates::UnknownIssuer,
         true,
         {},
         "the certificate of 127.0.0.1 has an unknown issuer"},
        // The system's store alone does not know the test CA.
        {TestCertificates::Good, false, {}, "the certificate of 127.0.0.1 has an unknown issuer"},
        {TestCertificates::Good, false, missingCa,
         "the CA file " + missingCa.toUtf8() + " cannot be read"},
        // A common name is no host name: only the subject alternative names count.
        {TestCertificates::CommonNameOnly,
         true,
         {},
         "the certificate is for another host, not localhost",
         QStringLiteral("localhost")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.constData());
        const QString path = QStringLiteral("refused/%1.html").arg(n++);
        const QString url =
            QStringLiteral("https://%1:%2/").arg(c.host).arg(peers->securePort(c.kind)) + path;
        for (const TMyWebAction action : {TMyWebAction::Put, TMyWebAction::Get}) {
            WebProbe web;
            web.setCaFile(c.trustTestCa ? peers->caFile() : c.caFile);
            transfer(web, action, url,
                     action == TMyWebAction::Put ? dir.write("page.html", "never sent")
                                                 : dir.file("never.html"));
            EXPECT_TRUE(web.last().error);
            EXPECT_EQ(web.last().info, MyWebInfo::TlsError);
            EXPECT_EQ(web.last().text, " " + c.reason);
            EXPECT_TRUE(web.only(MyWebInfo::ServerConnected).empty());
            EXPECT_TRUE(web.only(MyWebInfo::WebSize).empty());
            EXPECT_FALSE(web.Connected());
        }
        EXPECT_FALSE(QFile::exists(peers->documentRoot() + "/" + path));
        EXPECT_FALSE(dir.exists("never.html"));
    }
    // nginx logs a request when its connection ends: once a later one is logged, none came.
    WebProbe web;
    web.setCaFile(peers->caFile());
    transfer(web, TMyWebAction::Get, peers->secureUrl() + "refused/later.html", dir.file("l.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secureLog().contains("/refused/later.html"); }));
    EXPECT_EQ(secureLog().count("/refused/"), 1);
}

TEST_F(TlsTest, ProxyRefusingTheTunnel)
{
    // A port nothing listens on: tinyproxy cannot connect and answers with an error.
    const RefusingPort refusing;
    const QByteArray target = "127.0.0.1:" + QByteArray::number(refusing.port());

    WebProbe web;
    web.setCaFile(peers->caFile());
    transfer(web, TMyWebAction::Get, "https://" + target + "/x.html", dir.file("x.html"), true);
    EXPECT_EQ(web.last().info, MyWebInfo::TlsError);
    EXPECT_TRUE(
        web.last().text.startsWith(" the proxy refused the tunnel to " + target + ": HTTP/1.0 5"))
        << web.last().text.constData();
    EXPECT_FALSE(dir.exists("x.html"));
}

// Through a proxy the host is the tunnel's: a certificate that names it in its common name only
// is refused all the same, before a byte of the request goes into the tunnel.
TEST_F(TlsTest, CommonNameOnlyThroughTheProxy)
{
    const auto kind = TestCertificates::ProxiedCommonNameOnly;
    const QByteArray host = TestCertificates::commonName(kind);
    const QByteArray target = host + ":" + QByteArray::number(peers->securePort(kind));
    for (const TMyWebAction action : {TMyWebAction::Put, TMyWebAction::Get}) {
        TunnelRelay relay(peers->securePort(kind));
        WebProbe web;
        web.setCaFile(peers->caFile());
        aim(web, "https://" + target + "/cn/proxied.html",
            action == TMyWebAction::Put ? dir.write("page.html", "never sent")
                                        : dir.file("never.html"),
            true, relay.port());
        ASSERT_TRUE(web.run(action, 60000));
        EXPECT_EQ(web.last().info, MyWebInfo::TlsError);
        EXPECT_EQ(web.last().text, " the certificate is for another host, not " + host);
        EXPECT_TRUE(web.only(MyWebInfo::ServerConnected).empty());
        EXPECT_TRUE(relay.request().startsWith("CONNECT " + target + " HTTP/1.0\r\n"))
            << relay.request().constData();
    }
    EXPECT_FALSE(dir.exists("never.html"));
    EXPECT_FALSE(QFile::exists(peers->documentRoot() + "/cn/proxied.html"));
    // nginx logs a request when its connection ends: once a later one is logged, none came.
    WebProbe web;
    web.setCaFile(peers->caFile());
    transfer(web, TMyWebAction::Get, peers->secureUrl() + "cn/later.html", dir.file("l.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secureLog().contains("/cn/later.html"); }));
    EXPECT_EQ(secureLog().count("/cn/"), 1);
}

// Where a body ends over TLS: at its Content-Length, or without one at close_notify; a connection
// that just ends before either may have been cut, and the local file keeps its bytes. The request
// is the plain one with Host: after its first line.
TEST_F(TlsTest, TheEndOfABody)
{
    const QByteArray body = randomBytes(100000, 7) + "end";
    const QByteArray length = "Content-length: " + QByteArray::number(body.size()) + "\r\n";
    struct Case
    {
        const char *name;
        bool announced, closeNotify, complete;
    } cases[] = {
        {"length, no close_notify", true, false, true},
        {"length and close_notify", true, true, true},
        {"no length, close_notify", false, true, true},
        {"no length, no close_notify", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("bare.html", "the page as it was");
        BareTlsServer server(
            peers->certificates().certificate(TestCertificates::Good), peers->certificates().key(),
            "HTTP/1.0 200 OK\r\n" + (c.announced ? length : "") + "\r\n" + body, c.closeNotify);
        WebProbe web;
        web.setCaFile(peers->caFile());
        const QByteArray host = "localhost:" + QByteArray::number(server.port());
        transfer(web, TMyWebAction::Get, "https://" + host + "/bare.html", dir.file("bare.html"));
        EXPECT_TRUE(web.has(MyWebInfo::DoDisconnected, ""));
        EXPECT_EQ(server.request(), "GET /bare.html HTTP/1.0\r\nHost: " + host +
                                        "\r\nUser-Agent: SITElark/1.0\r\n\r\n\r\n");
        if (c.complete) {
            EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
            EXPECT_TRUE(dir.read("bare.html") == body);
        } else {
            EXPECT_TRUE(web.last().error);
            EXPECT_EQ(web.last().info, MyWebInfo::ReadError);
            EXPECT_EQ(web.last().text, " Body cut short: the connection ended without "
                                       "close_notify after " +
                                           QByteArray::number(body.size()) + " bytes");
            EXPECT_EQ(dir.read("bare.html"), "the page as it was");
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"bare.html"}));
    }
}

TEST_F(TlsTest, TenMegabytesBothWays)
{
    const QByteArray content = randomBytes(10 << 20, 7);
    const QString local = dir.write("big.html", content);
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
        const QString path = viaProxy ? "big/tunnel.html" : "big/direct.html";
        WebProbe web(false);
        web.setCaFile(peers->caFile());
        aim(web, peers->secureUrl() + path, local, viaProxy, peers->proxyPort());
        ASSERT_NO_FATAL_FAILURE(expectLargeTransfer(web, TMyWebAction::Put, MyWebInfo::Created,
                                                    content.size(), 120000));
        EXPECT_TRUE(served(path) == content);

        web.setStatus(MyWebInfo::Available);
        web.setLocalFile(ShortString::fromQString(dir.file("back.html")));
        ASSERT_NO_FATAL_FAILURE(expectLargeTransfer(web, TMyWebAction::Get, MyWebInfo::Accepted,
                                                    content.size(), 120000));
        EXPECT_TRUE(dir.read("back.html") == content);
    }
}
