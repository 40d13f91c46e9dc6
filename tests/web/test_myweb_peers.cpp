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
        web.setMyWeb_URL(ShortString::fromQString(peers->baseUrl() + path));
        web.setLocalFile(ShortString::fromQString(local));
        web.setUseProxy(viaProxy);
        web.setProxy("127.0.0.1");
        web.setProxyPort(ShortString::number(peers->proxyPort()));
        ASSERT_TRUE(web.run(action, 60000));
    }
    QByteArray served(const QString &path) const
    {
        QFile file(peers->documentRoot() + QLatin1Char('/') + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray randomBytes(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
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
    const QByteArray content = randomBytes(10 << 20);
    const QString local = dir.write("big.html", content);
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
        WebProbe web(false);
        bool done = false;
        MyWebInfo result = MyWebInfo::Ready;
        // Ten megabytes take many thousand passes of the message loop: it runs until the result
        // comes, rather than polling between passes.
        QEventLoop *waiting = nullptr;
        web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
            if (info == MyWebInfo::DoDisconnected)
                done = true;
            else if (done && result == MyWebInfo::Ready)
                result = info;
            if (result != MyWebInfo::Ready && waiting)
                waiting->quit();
        });
        const auto resultCame = [&] {
            QEventLoop loop;
            waiting = &loop;
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            if (result == MyWebInfo::Ready)
                loop.exec();
            waiting = nullptr;
            return result != MyWebInfo::Ready;
        };
        const QString path = viaProxy ? "big/proxy.html" : "big/direct.html";
        web.setMyWeb_URL(ShortString::fromQString(peers->baseUrl() + path));
        web.setLocalFile(ShortString::fromQString(local));
        web.setUseProxy(viaProxy);
        web.setProxy("127.0.0.1");
        web.setProxyPort(ShortString::number(peers->proxyPort()));
        web.setAction(TMyWebAction::Put);
        ASSERT_TRUE(resultCame());
        EXPECT_EQ(result, MyWebInfo::Created);
        EXPECT_TRUE(web.Success());
        EXPECT_EQ(web.BytesTransferred(), content.size());
        EXPECT_TRUE(served(path) == content);

        done = false;
        result = MyWebInfo::Ready;
        web.setLocalFile(ShortString::fromQString(dir.file("back.html")));
        web.setAction(TMyWebAction::Get);
        ASSERT_TRUE(resultCame());
        EXPECT_EQ(result, MyWebInfo::Accepted);
        EXPECT_EQ(web.BytesTransferred(), content.size());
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
