// TMyWeb against real nginx (DAV PUT, Basic authentication) and tinyproxy, started by the tests.
#include "peerssuite.h"
#include "tempdir.h"
#include "webprobe.h"

#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class PeersTest : public PeersSuite
{
protected:
    // Runs one transfer of `local` to or from `path` below the server.
    void transfer(WebProbe &web, TMyWebAction action, const QString &path, const QString &local,
                  bool viaProxy = false)
    {
        aim(web, peers->baseUrl() + path, local, viaProxy, peers->proxyPort());
        ASSERT_TRUE(web.run(action, 60000));
    }
    QByteArray served(const QString &path) const
    {
        QFile file(peers->documentRoot() + QLatin1Char('/') + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray proxyLog() const
    {
        QFile file(peers->proxyLog());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempDir dir;
};

} // namespace

TEST_F(PeersTest, PutCreatesThenOverwritesAndGetBringsItBack)
{
    WebProbe web;
    const QString local = dir.write("page.html", "<html>first</html>");
    transfer(web, TMyWebAction::Put, "site/deep/page.html", local);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_TRUE(web.Success());
    EXPECT_EQ(served("site/deep/page.html"), "<html>first</html>");

    dir.write("page.html", "<html>second, longer</html>");
    transfer(web, TMyWebAction::Put, "site/deep/page.html", local);
    EXPECT_EQ(web.last().info, MyWebInfo::NoContent);
    EXPECT_EQ(served("site/deep/page.html"), "<html>second, longer</html>");

    transfer(web, TMyWebAction::Get, "site/deep/page.html", dir.file("back/page.html"));
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(web.last().text, " OK Code200");
    EXPECT_EQ(dir.read("back/page.html"), "<html>second, longer</html>");
    EXPECT_FALSE(web.Success());
}

TEST_F(PeersTest, UnauthorizedThenWithCredentials)
{
    WebProbe web;
    const QString local = dir.write("secret.html", "classified");
    transfer(web, TMyWebAction::Put, "private/secret.html", local);
    EXPECT_TRUE(web.has(MyWebInfo::TraceOut, "Authenticate:Upload area"));
    EXPECT_EQ(web.last().info, MyWebInfo::Unauthorized);
    EXPECT_TRUE(served("private/secret.html").isEmpty());

    web.setUserCode(ShortString(QByteArray("alice:s3cret").toBase64()));
    transfer(web, TMyWebAction::Put, "private/secret.html", local);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_EQ(served("private/secret.html"), "classified");
}

// nginx's error page is shown in the traces, never written over the local file.
TEST_F(PeersTest, NotFoundKeepsTheLocalFile)
{
    WebProbe web;
    dir.write("such.html", "my page");
    transfer(web, TMyWebAction::Get, "no/such.html", dir.file("such.html"));
    EXPECT_EQ(web.last().info, MyWebInfo::NotFound);
    EXPECT_EQ(web.last().text, " Not Found Code404");
    EXPECT_TRUE(web.body().contains("404 Not Found"));
    EXPECT_EQ(dir.read("such.html"), "my page");
}

TEST_F(PeersTest, ThroughTheProxyWithTheAbsoluteURI)
{
    WebProbe web;
    const QString local = dir.write("proxied.html", "via tinyproxy");
    transfer(web, TMyWebAction::Put, "proxied/p.html", local, true);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    const QByteArray url = (peers->baseUrl() + "proxied/p.html").toUtf8();
    EXPECT_EQ(web.RemoteFile().toByteArray(), url);
    EXPECT_TRUE(
        web.has(MyWebInfo::TraceIn, "Connect to Port : " + QByteArray::number(peers->proxyPort()) +
                                        " Host: 127.0.0.1"));
    EXPECT_EQ(served("proxied/p.html"), "via tinyproxy");

    transfer(web, TMyWebAction::Get, "proxied/p.html", dir.file("p.html"), true);
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(dir.read("p.html"), "via tinyproxy");
    EXPECT_EQ(proxyLog().count("PUT " + url), 1);
    EXPECT_EQ(proxyLog().count("GET " + url), 1);
}

TEST_F(PeersTest, NoProxyHostGoesDirect)
{
    WebProbe web;
    web.setNoProxyfor("example.org,127.0.0.*");
    transfer(web, TMyWebAction::Get, "direct.html", dir.file("direct.html"), true);
    EXPECT_EQ(web.last().info, MyWebInfo::NotFound);
    EXPECT_EQ(web.RemoteFile().toByteArray(), "/direct.html");
    EXPECT_TRUE(
        web.has(MyWebInfo::TraceIn,
                "Connect to Port : " + QByteArray::number(peers->webPort()) + " Host: 127.0.0.1"));
    EXPECT_FALSE(proxyLog().contains("direct.html"));
}

// Ten megabytes up and back, direct and through the proxy, byte for byte.
TEST_F(PeersTest, TenMegabytesBothWays)
{
    const QByteArray content = randomBytes(10 << 20, 42);
    const QString local = dir.write("big.html", content);
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
        const QString path = viaProxy ? "big/proxy.html" : "big/direct.html";
        WebProbe web(false);
        aim(web, peers->baseUrl() + path, local, viaProxy, peers->proxyPort());
        ASSERT_NO_FATAL_FAILURE(
            expectLargeTransfer(web, TMyWebAction::Put, MyWebInfo::Created, content.size(), 60000));
        EXPECT_TRUE(web.Success());
        EXPECT_TRUE(served(path) == content);

        web.setLocalFile(ShortString::fromQString(dir.file("back.html")));
        ASSERT_NO_FATAL_FAILURE(expectLargeTransfer(web, TMyWebAction::Get, MyWebInfo::Accepted,
                                                    content.size(), 60000));
        EXPECT_TRUE(dir.read("back.html") == content);
    }
}

// A path and credentials long enough to pass 255 bytes together reach nginx whole.
TEST_F(PeersTest, LongPathWithCredentials)
{
    WebProbe web;
    web.setUserCode(ShortString(QByteArray("alice:s3cret").toBase64()));
    const QString path = "private/" + QString(200, 'd') + ".html";
    const QString local = dir.write("long.html", "long way round");
    transfer(web, TMyWebAction::Put, path, local);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_EQ(served(path), "long way round");
    transfer(web, TMyWebAction::Get, path, dir.file("back.html"));
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(dir.read("back.html"), "long way round");
}
