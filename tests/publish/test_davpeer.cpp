// The WebDAV test peers answer as the publisher's tests expect of them.
#include "httpclient.h"
#include "peers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Starts a lighttpd or an Apache peer and checks its answers to single HTTP requests: the statuses
// of PUT, MKCOL and MOVE, Basic credentials, If-Match and the access log. The tests of this
// fixture run once for each kind listed at INSTANTIATE_TEST_SUITE_P, while the last test is for
// lighttpd alone. Each test makes its own peer and stops if ok() is false, since the requests need
// its port.
class DavPeerTest : public ::testing::TestWithParam<DavPeer::Kind>
{
};

TEST_P(DavPeerTest, RefusesAPutIntoAMissingFolderAndMakesFoldersWithMkcol)
{
    const DavPeer peer(GetParam());
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();

    // The order matters: the same PUT gets 409 while its folder is missing and 201 once MKCOL has
    // made it.
    EXPECT_EQ(httpRequest(peer.port(), "PUT", "/missing/page.html", "<p>x</p>").status, 409);
    EXPECT_EQ(httpRequest(peer.port(), "MKCOL", "/missing").status, 201);
    EXPECT_EQ(httpRequest(peer.port(), "PUT", "/missing/page.html", "<p>x</p>").status, 201);

    QFile stored(peer.documentRoot() + "/missing/page.html");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "<p>x</p>");
    EXPECT_TRUE(peer.accessLog().contains("MKCOL /missing HTTP/1.0 201"))
        << peer.accessLog().toStdString();
}

TEST_P(DavPeerTest, ProtectsItsPrivateAreaWithBasicCredentials)
{
    const DavPeer peer(GetParam());
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();

    const HttpAnswer refused = httpRequest(peer.port(), "PUT", "/private/a.html", "a");
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(refused.header("WWW-Authenticate").contains("Upload area"));
    const HttpAnswer accepted = httpRequest(peer.port(), "PUT", "/private/a.html", "a",
                                            {{"Authorization", "Basic YWxpY2U6czNjcmV0"}});
    // 201 rather than 200 or 204 also shows that the refused PUT left no file behind.
    EXPECT_EQ(accepted.status, 201);
}

TEST_P(DavPeerTest, ReplacesAFilePlantedAsAColleaguesUpload)
{
    const DavPeer peer(GetParam());
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    ASSERT_TRUE(peer.plantFile("team/news.html", "theirs"));

    const int status = httpRequest(peer.port(), "PUT", "/team/news.html", "mine").status;
    // Either status means that an existing file was replaced; 201 would mean the planted file was
    // not found there.
    EXPECT_TRUE(status == 200 || status == 204) << status;
}

TEST_P(DavPeerTest, RefusesItsForbiddenAreaAndMovesOutOfItsNoMoveAreaAndLogsConditions)
{
    const DavPeer peer(GetParam());
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();

    EXPECT_EQ(httpRequest(peer.port(), "PUT", "/forbidden/a.html", "a").status, 403);
    // Must succeed, as the MOVE and the conditional PUT below work on the file it leaves.
    ASSERT_EQ(httpRequest(peer.port(), "PUT", "/nomove/a.html", "a").status, 201);
    const QByteArray destination =
        "http://127.0.0.1:" + QByteArray::number(peer.port()) + "/b.html";
    EXPECT_EQ(httpRequest(peer.port(), "MOVE", "/nomove/a.html", {}, {{"Destination", destination}})
                  .status,
              403);
    // The file exists but its ETag is not "x", so the condition fails.
    EXPECT_EQ(
        httpRequest(peer.port(), "PUT", "/nomove/a.html", "b", {{"If-Match", "\"x\""}}).status,
        412);
    const QString log = peer.accessLog();
    // The newline straight after 201 shows that a request without a condition gets nothing added
    // to its line.
    EXPECT_TRUE(log.contains("PUT /nomove/a.html HTTP/1.0 201\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("PUT /nomove/a.html HTTP/1.0 412 If-Match: \"x\""))
        << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, DavPeerTest,
                         ::testing::Values(DavPeer::Kind::Lighttpd, DavPeer::Kind::Apache),
                         [](const auto &info) { return DavPeer::name(info.param).toStdString(); });

TEST(DavPeer, LighttpdGivesAStrongETagOnPutAndHonoursIfMatch)
{
    const DavPeer peer(DavPeer::Kind::Lighttpd);
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();

    const HttpAnswer put = httpRequest(peer.port(), "PUT", "/page.html", "one");
    ASSERT_EQ(put.status, 201);
    const QByteArray etag = put.header("ETag");
    ASSERT_FALSE(etag.isEmpty());
    // If-Match uses the strong comparison, so a weak ETag could not match in the last PUT below.
    EXPECT_FALSE(etag.startsWith("W/")) << etag.toStdString();

    // Being refused, this PUT leaves the page and its ETag as they were, so the next one can still
    // match.
    EXPECT_EQ(
        httpRequest(peer.port(), "PUT", "/page.html", "two", {{"If-Match", "\"other\""}}).status,
        412);
    const int status =
        httpRequest(peer.port(), "PUT", "/page.html", "two", {{"If-Match", etag}}).status;
    EXPECT_TRUE(status == 200 || status == 204) << status;
}

} // namespace
