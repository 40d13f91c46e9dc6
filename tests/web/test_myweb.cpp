// TMyWeb against a scripted loopback server: the exact requests, the response reading, the failures.
#include "scriptedserver.h"
#include "webprobe.h"

#include "tempdir.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QByteArray Ok = "HTTP/1.0 200 Document follows\r\nContent-type: text/html\r\n\r\n";

class MyWebTest : public ::testing::Test
{
protected:
    void SetUp() override { TStarSock::setResolver(LocalOnlyResolver); }
    void TearDown() override { TStarSock::setResolver({}); }

    void get(WebProbe &web, const QByteArray &url, const QString &local)
    {
        web.setMyWeb_URL(ShortString(url));
        web.setLocalFile(ShortString::fromQString(local));
        ASSERT_TRUE(web.run(TMyWebAction::Get));
    }

    TempDir dir;
};

// A server that reads the request and answers with `pieces`, one at a time.
ScriptedServer::Script answer(QList<QByteArray> pieces)
{
    return [pieces](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n\r\n", 3000);
        c.sendPieces(pieces);
    };
}

} // namespace

TEST_F(MyWebTest, GetRequestBytesWithAndWithoutCredentials)
{
    struct Case
    {
        QByteArray userCode, expected;
    } cases[] = {
        {"", "GET /dir/page.html HTTP/1.0\r\nUser-Agent: SITElark/1.0\r\n\r\n\r\n"},
        {"YWxpY2U6czNjcmV0", "GET /dir/page.html HTTP/1.0\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n"
                             "User-Agent: SITElark/1.0\r\n\r\n\r\n"},
    };
    for (const Case &c : cases) {
        ScriptedServer server(answer({Ok + "body"}));
        WebProbe web;
        web.setUserCode(ShortString(c.userCode));
        get(web, server.url("/dir/page.html"), dir.file("page.html"));
        EXPECT_EQ(server.received(), c.expected);
        EXPECT_EQ(web.RemoteFile().toByteArray(), "/dir/page.html");
        EXPECT_EQ(dir.read("page.html"), "body");
        EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
        EXPECT_EQ(web.last().text, " Document follows Code200");
        EXPECT_EQ(web.Status(), MyWebInfo::Available);
        EXPECT_FALSE(web.Success());
    }
}

TEST_F(MyWebTest, PauseCost)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 104016; ++i)
        QCoreApplication::processEvents();
    std::printf("pause: %lld ms\n", clock.elapsed());
}
