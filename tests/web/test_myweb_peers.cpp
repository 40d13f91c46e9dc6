// TMyWeb against real nginx (DAV PUT, Basic authentication) and tinyproxy, started by the tests.
#include "loopback.h"
#include "peerssuite.h"
#include "tempdir.h"
#include "webprobe.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One of several transfers run at once: what it does and what it must end with.
struct Concurrent
{
    // Also gives the local file its name: spaces become dashes and ".html" is added, so "large
    // PUT" uses large-PUT.html. Names must stay distinct, or two transfers would share a file.
    const char *name;
    TMyWebAction action;
    QString path;      // below the server; empty: the refused port
    qsizetype size;    // of the file sent or fetched
    // The aborted transfer's value is not compared: its checks end with the local file and the
    // missing disconnection report.
    MyWebInfo result;  // its last report
    bool abortMidway;  // closed by the owner once a quarter of the body has moved
    bool refusedFirst; // answered 401 first, then sent again with the credentials
    // The pointer makes the struct move-only, so the table is built with push_back of temporaries;
    // an initializer list would need copies.
    std::unique_ptr<WebProbe> web{};
    QByteArray content{}; // what is sent or served
    // Set by the finished handler or, for the aborted transfer, by the watching timer; the test
    // waits until it is true for all.
    bool done = false;
};

// Pairs a temporary local directory with the servers' side, so a test can compare what a transfer
// reported with the bytes that ended up in nginx's document root and with what tinyproxy logged.
class PeersTest : public PeersSuite
{
protected:
    // Runs one transfer of `local` to or from `path` below the server.
    void transfer(WebProbe &web, TMyWebAction action, const QString &path, const QString &local,
                  bool viaProxy = false)
    {
        // The proxy port is handed over even for a direct transfer; viaProxy is what tells the two
        // apart.
        aim(web, peers->baseUrl() + path, local, viaProxy, peers->proxyPort());
        // A fatal failure here leaves only this helper: the calling test runs on, and its later
        // checks then look at an unfinished transfer.
        ASSERT_TRUE(web.run(action, 60000));
    }
    QByteArray served(const QString &path) const
    {
        // Reads the document root directly, not through nginx. A missing file and an empty one
        // both give an empty array, so an empty result alone does not prove that a file exists.
        QFile file(peers->documentRoot() + QLatin1Char('/') + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void expectConcurrentOutcome(const Concurrent &t) const;
    QByteArray proxyLog() const
    {
        QFile file(peers->proxyLog());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempDir dir;
};

// The table for the simultaneous run. Paths differ from each other, so no transfer can overwrite
// or fetch another's page, and each upload must end as Created rather than NoContent.
std::vector<Concurrent> concurrentTransfers()
{
    std::vector<Concurrent> all;
    all.push_back({"small GET", TMyWebAction::Get, "many/small.html", 1000, MyWebInfo::Accepted,
                   false, false});
    all.push_back({"large GET", TMyWebAction::Get, "many/large.html", 3 << 20, MyWebInfo::Accepted,
                   false, false});
    // 8 << 20 is 8388608 bytes, so the owner closes it after more than 2097152 have moved, well
    // before the end.
    all.push_back({"GET aborted midway", TMyWebAction::Get, "many/aborted.html", 8 << 20,
                   MyWebInfo::Ready, true, false});
    all.push_back({"small PUT", TMyWebAction::Put, "many/put-small.html", 10000, MyWebInfo::Created,
                   false, false});
    all.push_back({"large PUT", TMyWebAction::Put, "many/put-large.html", 2 << 20,
                   MyWebInfo::Created, false, false});
    all.push_back({"empty PUT", TMyWebAction::Put, "many/put-empty.html", 0, MyWebInfo::Created,
                   false, false});
    all.push_back({"PUT refused, then with credentials", TMyWebAction::Put, "private/many.html",
                   5000, MyWebInfo::Created, false, true});
    // The empty path selects the refused port; its 100 bytes are generated but never put on a
    // server.
    all.push_back(
        {"refused port", TMyWebAction::Get, "", 100, MyWebInfo::SocketError, false, false});
    return all;
}

} // namespace

TEST_F(PeersTest, PutCreatesThenOverwritesAndGetBringsItBack)
{
    WebProbe web;
    const QString local = dir.write("page.html", "<html>first</html>");
    // Nothing here creates site/deep below the document root; the upload has to succeed without
    // it.
    transfer(web, TMyWebAction::Put, "site/deep/page.html", local);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_TRUE(web.Success());
    EXPECT_EQ(served("site/deep/page.html"), "<html>first</html>");

    // Same local name and same target, new content: nginx answers 204 instead of 201 when the PUT
    // replaces a file that exists.
    dir.write("page.html", "<html>second, longer</html>");
    transfer(web, TMyWebAction::Put, "site/deep/page.html", local);
    EXPECT_EQ(web.last().info, MyWebInfo::NoContent);
    EXPECT_EQ(served("site/deep/page.html"), "<html>second, longer</html>");

    transfer(web, TMyWebAction::Get, "site/deep/page.html", dir.file("back/page.html"));
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(web.last().text, " OK Code200");
    EXPECT_EQ(dir.read("back/page.html"), "<html>second, longer</html>");
    // Success() was true after the first upload but is false after this fetch, although the fetch
    // was accepted. A download has to be judged by its last report instead.
    EXPECT_FALSE(web.Success());
}

TEST_F(PeersTest, UnauthorizedThenWithCredentials)
{
    WebProbe web;
    const QString local = dir.write("secret.html", "classified");
    transfer(web, TMyWebAction::Put, "private/secret.html", local);
    EXPECT_TRUE(web.has(MyWebInfo::TraceOut, "Authenticate:Upload area"));
    EXPECT_EQ(web.last().info, MyWebInfo::Unauthorized);
    // The refused body must not have reached the document root.
    EXPECT_TRUE(served("private/secret.html").isEmpty());

    // The user code is the Base64 form of "user:password", as Basic authentication sends it, not
    // the plain text. The same object then repeats the upload.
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
    // Through the proxy the remote file is the whole URL; a direct transfer holds just the path,
    // as "/direct.html" in the next test.
    EXPECT_EQ(web.RemoteFile().toByteArray(), url);
    EXPECT_TRUE(
        web.has(MyWebInfo::TraceIn, "Connect to Port : " + QByteArray::number(peers->proxyPort()) +
                                        " Host: 127.0.0.1"));
    EXPECT_EQ(served("proxied/p.html"), "via tinyproxy");

    transfer(web, TMyWebAction::Get, "proxied/p.html", dir.file("p.html"), true);
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(dir.read("p.html"), "via tinyproxy");
    // One line for each request shows that it went through the proxy and was not repeated. This
    // path must stay unique to this test, since another transfer of it would raise the count.
    EXPECT_EQ(proxyLog().count("PUT " + url), 1);
    EXPECT_EQ(proxyLog().count("GET " + url), 1);
}

TEST_F(PeersTest, NoProxyHostGoesDirect)
{
    WebProbe web;
    web.setNoProxyfor("example.org,127.0.0.*");
    transfer(web, TMyWebAction::Get, "direct.html", dir.file("direct.html"), true);
    // No such page was stored, so the expected answer is a 404; the port in the trace and the
    // proxy's log show which way the request went.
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
        // Each pass has its own path, so the second upload also creates its file and ends as
        // Created.
        const QString path = viaProxy ? "big/proxy.html" : "big/direct.html";
        WebProbe web(false);
        aim(web, peers->baseUrl() + path, local, viaProxy, peers->proxyPort());
        ASSERT_NO_FATAL_FAILURE(
            expectLargeTransfer(web, TMyWebAction::Put, MyWebInfo::Created, content.size(), 60000));
        EXPECT_TRUE(web.Success());
        // Compared inside EXPECT_TRUE so that a mismatch does not print ten megabytes.
        EXPECT_TRUE(served(path) == content);

        // Only the local file changes; address and proxy setting stay as aimed for the upload, so
        // the page comes back the same way.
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
    // 8 + 200 + 5 gives a path of 213 bytes: below 255 alone, with the 16 bytes of encoded
    // credentials and the rest of the request still to come. The file name, 205 bytes, also stays
    // below the usual file system limit of 255.
    const QString path = "private/" + QString(200, 'd') + ".html";
    const QString local = dir.write("long.html", "long way round");
    transfer(web, TMyWebAction::Put, path, local);
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_EQ(served(path), "long way round");
    transfer(web, TMyWebAction::Get, path, dir.file("back.html"));
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(dir.read("back.html"), "long way round");
}

// Eight transfers at once in one thread: each file gets its own bytes and each transfer only its
// own reports, whatever the others do meanwhile (an abort, a refusal and its retry, a refused
// port).
TEST_F(PeersTest, EightTransfersAtOnceInOneThread)
{
    std::vector<Concurrent> all = concurrentTransfers();
    // Lives until the test ends, so the port is held for as long as the transfers run.
    const RefusingPort refusing;
    quint32 seed = 7;
    for (Concurrent &t : all) {
        SCOPED_TRACE(t.name);
        // Seeds run from 8 to 15, one for each transfer, so bytes that strayed into another file
        // would show up as a mismatch.
        t.content = randomBytes(t.size, ++seed);
        t.web = std::make_unique<WebProbe>();
        const QString local = QString::fromLatin1(t.name).replace(' ', '-') + ".html";
        if (t.action == TMyWebAction::Get) {
            // A known old content, which the aborted and the refused download must leave
            // untouched.
            dir.write(local, "the local file as it was");
            // Closed, and thereby flushed, at the end of this block, before any transfer starts.
            // The name hides the fixture's served() here.
            QFile served(peers->documentRoot() + "/" + t.path);
            ASSERT_TRUE(t.path.isEmpty() || QDir().mkpath(QFileInfo(served).path()));
            ASSERT_TRUE(t.path.isEmpty() ||
                        (served.open(QIODevice::WriteOnly) && served.write(t.content) == t.size));
        } else {
            dir.write(local, t.content);
        }
        const QString url = t.path.isEmpty()
                                ? "http://127.0.0.1:" + QString::number(refusing.port()) + "/x"
                                : peers->baseUrl() + t.path;
        aim(*t.web, url, dir.file(local), false, 0);
    }
    // Started in a second loop, once every file is in place. The handlers keep references into the
    // vector, so it must not grow or shrink from here on.
    for (Concurrent &t : all) {
        WebProbe &web = *t.web;
        QObject::connect(&web, &TMyWeb::finished, &web, [&t, &web] {
            // The empty user code marks the first answer. Once the credentials are set, the next
            // finished signal falls through to done, so there is a single retry and no loop.
            if (t.refusedFirst && web.UserCode().isEmpty()) {
                web.setUserCode(ShortString(QByteArray("alice:s3cret").toBase64()));
                web.setStatus(MyWebInfo::Available);
                web.setAction(TMyWebAction::Put);
                // Left without setting done: the transfer is still running, now with credentials.
                return;
            }
            t.done = true;
        });
        web.setAction(t.action);
    }
    // The aborted one is closed by its owner from the message loop once a quarter has come.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (Concurrent &t : all)
            if (t.abortMidway && !t.done && t.web->BytesTransferred() > t.size / 4) {
                // The flag is set right here, so the wait does not depend on Close() emitting
                // finished.
                t.web->Close();
                t.done = true;
            }
    });
    watch.start(1);
    // Waiting runs the event loop, which drives the transfers, the handlers and the timer in this
    // one thread.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(all.begin(), all.end(), [](const Concurrent &t) { return t.done; });
        },
        60000));
    for (const Concurrent &t : all)
        expectConcurrentOutcome(t);
    // No download left a temporary file beside its target.
    EXPECT_EQ(QDir(dir.path()).entryList({".*sitelark-*"}, QDir::Hidden | QDir::Files),
              QStringList());
}

// Three outcomes: the aborted and refused downloads must leave the old local file, a completed
// download must match what was served, and an upload must match what was sent.
void PeersTest::expectConcurrentOutcome(const Concurrent &t) const
{
    SCOPED_TRACE(t.name);
    const WebProbe &web = *t.web;
    const QString local = QString::fromLatin1(t.name).replace(' ', '-') + ".html";
    if (t.abortMidway || t.result == MyWebInfo::SocketError) {
        EXPECT_EQ(dir.read(local), "the local file as it was");
        EXPECT_TRUE(web.only(MyWebInfo::DoDisconnected).empty());
        if (!t.abortMidway) {
            EXPECT_TRUE(web.only(MyWebInfo::ServerConnected).empty());
            EXPECT_TRUE(web.last().error);
            EXPECT_EQ(web.last().info, t.result);
        }
        return;
    }
    ASSERT_FALSE(web.reports.empty());
    EXPECT_EQ(web.last().info, t.result);
    // Holds for the retried upload too: 5000 bytes, with nothing added by the refused attempt.
    EXPECT_EQ(web.BytesTransferred(), t.size);
    if (t.action == TMyWebAction::Get) {
        EXPECT_TRUE(dir.read(local) == t.content);
        EXPECT_TRUE(web.body() == t.content) << "a body piece went to the wrong transfer";
        return;
    }
    EXPECT_TRUE(served(t.path) == t.content);
    EXPECT_TRUE(web.Success());
    // Checked both ways: the retried upload must have reported a refusal, and the other uploads
    // must not have.
    EXPECT_EQ(web.only(MyWebInfo::Unauthorized).empty(), !t.refusedFirst);
    EXPECT_EQ(web.has(MyWebInfo::TraceOut, "Authenticate:Upload area"), t.refusedFirst);
    // The chunks traced are this file's, in order: the body reports start with them.
    const QByteArray traced = web.body();
    // After a refusal the traces may start with something else, so the content is located by its
    // first 255 bytes; if they are absent, indexOf gives -1 and the check below fails.
    const qsizetype from = t.refusedFirst ? traced.indexOf(t.content.left(255)) : 0;
    EXPECT_TRUE(from >= 0 && traced.mid(from, t.size) == t.content);
}

// Two sites on one address, told apart by name: a page goes to the site it names, never to the
// default one, and comes back from it alone.
TEST_F(PeersTest, NameBasedSitesEachGetTheirOwnPages)
{
    TStarSock::setResolver([](const std::string &host) -> std::optional<std::uint32_t> {
        if (host == "site.test" || host == "default.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    // Restores the resolver even when an ASSERT leaves the test early, so later tests do not
    // inherit these names.
    const auto restore = qScopeGuard([] { TStarSock::setResolver(LocalOnlyResolver); });
    const auto url = [&](const char *site, const char *path) {
        return QStringLiteral("http://%1:%2%3").arg(site).arg(peers->namedPort()).arg(path);
    };
    const auto held = [&](const char *site, const char *path) {
        QFile file(peers->namedRoot(QString::fromLatin1(site)) + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    WebProbe web;
    aim(web, url("site.test", "/named.html"), dir.write("named.html", "the site's own page"), false,
        0);
    ASSERT_TRUE(web.run(TMyWebAction::Put, 60000));
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_EQ(held("site.test", "/named.html"), "the site's own page");
    EXPECT_FALSE(QFile::exists(peers->namedRoot("default.test") + "/named.html"));

    aim(web, url("site.test", "/named.html"), dir.file("back.html"), false, 0);
    ASSERT_TRUE(web.run(TMyWebAction::Get, 60000));
    EXPECT_EQ(web.last().info, MyWebInfo::Accepted);
    EXPECT_EQ(dir.read("back.html"), "the site's own page");

    // Same address, port and path with the other name: a 404 shows that the page is not visible
    // there.
    aim(web, url("default.test", "/named.html"), dir.file("other.html"), false, 0);
    ASSERT_TRUE(web.run(TMyWebAction::Get, 60000));
    EXPECT_EQ(web.last().info, MyWebInfo::NotFound);
}

// nginx refuses an upload without credentials at once and then waits two minutes for its body:
// the complete refusal ends the attempt at once, reported as a close would (the result, the
// disconnection, the result again), and the retry with credentials follows without waiting.
TEST_F(PeersTest, CompleteRefusalEndsTheUploadWithoutWaitingForTheServer)
{
    const QString local = dir.write("held.html", "held page");
    WebProbe web;
    aim(web, peers->baseUrl() + "held/held.html", local, false, 0);
    // The 30 seconds are well below nginx's two minutes, so waiting for the server to close would
    // fail here.
    ASSERT_TRUE(web.run(TMyWebAction::Put, 30000)) << "the attempt waited for nginx to close";
    // Keeps just the two kinds of report that matter, in their order of arrival, so traces in
    // between do not disturb the comparison.
    std::vector<MyWebInfo> ending;
    for (const Report &r : web.reports)
        if (r.info == MyWebInfo::Unauthorized || r.info == MyWebInfo::DoDisconnected)
            ending.push_back(r.info);
    EXPECT_EQ(ending, std::vector<MyWebInfo>({MyWebInfo::Unauthorized, MyWebInfo::DoDisconnected,
                                              MyWebInfo::Unauthorized}));
    EXPECT_EQ(web.last().text, " Unauthorized Code401");
    EXPECT_TRUE(web.only(MyWebInfo::WebSize).empty()) << "no body after the refusal";
    EXPECT_FALSE(web.Connected());
    // Already back to Available, so the retry below needs no setStatus() first.
    EXPECT_EQ(web.Status(), MyWebInfo::Available);

    web.setUserCode(ShortString(QByteArray("alice:s3cret").toBase64()));
    ASSERT_TRUE(web.run(TMyWebAction::Put, 30000));
    EXPECT_EQ(web.last().info, MyWebInfo::Created);
    EXPECT_EQ(served("held/held.html"), "held page");
}
