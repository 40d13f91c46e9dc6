// The publisher's runner against real nginx, lighttpd and Apache started by the tests: what
// arrives on the servers' disks, what they were asked, and what the run says.
#include "loopback.h"
#include "publishsite.h"
#include "smallvolume.h"
#include "tempdir.h"

#include "platform/net/starsock.h"
#include "publish/remotepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The servers, started once for all the tests; each test publishes below a folder of its own.
struct Servers
{
    Peers nginx;
    DavPeer lighttpd{DavPeer::Kind::Lighttpd};
    DavPeer apache{DavPeer::Kind::Apache};

    QString error() const
    {
        for (const QString &e : {nginx.error(), lighttpd.error(), apache.error()})
            if (!e.isEmpty())
                return e;
        return {};
    }
    TestServer server(ServerKind kind) const
    {
        return kind == ServerKind::Nginx      ? TestServer(kind, &nginx, nullptr)
               : kind == ServerKind::Lighttpd ? TestServer(kind, nullptr, &lighttpd)
                                              : TestServer(kind, nullptr, &apache);
    }
};

const Credentials Alice{"alice", "s3cret"};

class PublishRunnerTest : public ::testing::TestWithParam<ServerKind>
{
protected:
    static void SetUpTestSuite()
    {
        TStarSock::setResolver(LocalOnlyResolver);
        servers = new Servers;
    }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
        TStarSock::setResolver({});
    }
    void SetUp() override
    {
        ASSERT_TRUE(servers->error().isEmpty()) << servers->error().toStdString();
        m_savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        // A site of its own below the server's root, which a site's folder must exist in.
        m_prefix = QStringLiteral("site%1/").arg(++sites);
        ASSERT_TRUE(server().makeFolder(m_prefix.chopped(1)));
    }
    void TearDown() override
    {
        m_savedState.isNull() ? qunsetenv("XDG_STATE_HOME")
                              : qputenv("XDG_STATE_HOME", m_savedState);
    }

    TestServer server() const { return servers->server(GetParam()); }
    QByteArray url() const { return (server().baseUrl() + m_prefix).toUtf8(); }
    QByteArray served(const QString &path) const { return server().served(m_prefix + path); }
    // The requests for this test's site made since the last call.
    QStringList newRequests() { return server().requestsBelow(m_prefix, m_seen); }
    PublishSetup setup() const
    {
        PublishSetup s;
        s.folder = m_site.path();
        s.url = url();
        return s;
    }
    PublishOutcome publish(RunOptions options = {}, bool deleteGone = false)
    {
        PublishSetup s = setup();
        s.options = options;
        s.deleteGone = deleteGone;
        return publishSite(s);
    }
    // Each local file of the site against the server's copy.
    void expectServedAsLocal(const QStringList &paths) const
    {
        for (const QString &path : paths)
            EXPECT_TRUE(served(path) == m_site.read(path)) << path.toStdString();
    }

    static inline Servers *servers = nullptr;
    static inline int sites = 0;
    TempDir m_site, m_state;
    QString m_prefix;
    QByteArray m_savedState;
    qsizetype m_seen = 0;
};

std::string serverName(const ::testing::TestParamInfo<ServerKind> &info)
{
    return info.param == ServerKind::Nginx      ? "nginx"
           : info.param == ServerKind::Lighttpd ? "lighttpd"
                                                : "Apache";
}

QStringList only(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(start))
            found.push_back(line);
    return found;
}

// A site of nested folders with blanks, UTF-8 and a name whose URL passes 255 bytes.
const QStringList NestedSite = {
    "index.html",
    "My Page.html",
    QString::fromUtf8("caf\xc3\xa9/men\xc3\xbc du jour.html"),
    "deep/a/b/c/page.html",
    "images/logo.png",
    "empty.html",
    "long/" + QString(60, QChar(0xe9)) + ".html",
};

} // namespace

TEST_P(PublishRunnerTest, FirstPublishOfANestedSiteArrivesByteForByte)
{
    for (const QString &path : NestedSite)
        m_site.write(path, path == "empty.html" ? QByteArray() : ("<p>" + path.toUtf8() + "</p>"));
    m_site.write("images/logo.png", QByteArray(70000, '\x89') + QByteArray("\0\r\n\x1a", 4));
    m_site.write(".hidden", "excluded");
    m_site.write("index.html~", "a backup");
    newRequests();

    const PublishOutcome outcome = publish();
    ASSERT_TRUE(outcome.finished) << outcome.error.toStdString();
    EXPECT_EQ(outcome.summary.sent, NestedSite.size()) << outcome.lines.join('\n').toStdString();
    EXPECT_EQ(outcome.summary.exitStatus(), 0);
    EXPECT_EQ(outcome.recorded, NestedSite.size());
    expectServedAsLocal(NestedSite);
    EXPECT_FALSE(QFileInfo::exists(server().documentRoot() + '/' + m_prefix + ".hidden"));
    EXPECT_FALSE(QFileInfo::exists(server().documentRoot() + '/' + m_prefix + "index.html~"));
    // Folders: made with MKCOL where the server refuses a PUT into a missing one, shallowest
    // first and once each; nginx makes them itself and gets none.
    const QStringList mkcols = only(newRequests(), "MKCOL");
    if (GetParam() == ServerKind::Nginx) {
        EXPECT_TRUE(mkcols.isEmpty()) << mkcols.join('\n').toStdString();
    } else {
        const QByteArray site = '/' + m_prefix.toUtf8();
        QStringList expected;
        for (const char *folder :
             {"caf%C3%A9", "deep", "deep/a", "deep/a/b", "deep/a/b/c", "images", "long"})
            expected.push_back("MKCOL " + site + folder + "/ HTTP/1.0 201");
        EXPECT_EQ(mkcols.size(), expected.size()) << mkcols.join('\n').toStdString();
        for (int i = 2; i <= 4; ++i) // deep, deep/a, deep/a/b, deep/a/b/c
            EXPECT_LT(mkcols.indexOf(expected[i - 1]), mkcols.indexOf(expected[i]));
        QStringList sorted = mkcols;
        sorted.sort();
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(outcome.summary.folders, expected.size());
    }
}

// A site published to a folder of the server that is not there yet: the prefix's own folders
// are made too, shallowest first and once each, and only where the server asks; the record
// holds the site's folders only, so a second run sends nothing.
TEST_P(PublishRunnerTest, APrefixFolderNotThereYetIsMadeFirst)
{
    const QStringList pages = {"index.html", "about.html", "sub/a.html", "sub/b.html"};
    for (const QString &path : pages)
        m_site.write(path, "<p>" + path.toUtf8() + "</p>");
    newRequests();
    PublishSetup s = setup();
    s.url = url() + "new/folder/";
    const PublishOutcome outcome = publishSite(s);
    ASSERT_TRUE(outcome.finished) << outcome.error.toStdString();
    EXPECT_EQ(outcome.summary.sent, pages.size()) << outcome.lines.join('\n').toStdString();
    EXPECT_EQ(outcome.summary.exitStatus(), 0);
    for (const QString &path : pages)
        EXPECT_EQ(server().served(m_prefix + "new/folder/" + path), m_site.read(path))
            << path.toStdString();
    const QStringList mkcols = only(newRequests(), "MKCOL");
    if (GetParam() == ServerKind::Nginx) {
        EXPECT_TRUE(mkcols.isEmpty()) << mkcols.join('\n').toStdString();
    } else {
        const QString site = '/' + m_prefix;
        const QStringList expected = {"MKCOL " + site + "new/ HTTP/1.0 201",
                                      "MKCOL " + site + "new/folder/ HTTP/1.0 201",
                                      "MKCOL " + site + "new/folder/sub/ HTTP/1.0 201"};
        // Made once each, the shallowest first; a folder that is there answers 405, a site
        // folder asked for before the prefix's 409, and neither is made again.
        QStringList made;
        for (const QString &line : mkcols)
            if (line.endsWith(" 201"))
                made.push_back(line);
        EXPECT_EQ(made, expected) << mkcols.join('\n').toStdString();
    }
    const PublishOutcome again = publishSite(s);
    ASSERT_TRUE(again.finished) << again.error.toStdString();
    EXPECT_EQ(again.summary.sent, 0);
    EXPECT_EQ(again.summary.exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishRunnerTest,
                         ::testing::Values(ServerKind::Nginx, ServerKind::Lighttpd,
                                           ServerKind::Apache),
                         serverName);

namespace {

// A page's bytes in a version of the site: its own, `size` of them (0: a line).
QByteArray pageContent(const QString &path, const QByteArray &version, qsizetype size)
{
    QByteArray content = version + ' ' + path.toUtf8() + '\n';
    while (content.size() < size)
        content += content;
    return size ? content.left(size) : content;
}

void writeSite(const TempDir &site, const QStringList &paths, const QByteArray &version,
               qsizetype size = 0)
{
    for (const QString &path : paths)
        site.write(path, pageContent(path, version, size));
}

QStringList numbered(const QString &pattern, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(pattern.arg(i));
    return paths;
}

} // namespace

TEST_P(PublishRunnerTest, ANoChangeRunSendsNothingAtAll)
{
    const QStringList paths = {"a.html", "b/c.html", "b/d e.html"};
    writeSite(m_site, paths, "v1");
    ASSERT_EQ(publish().summary.sent, 3);
    newRequests();

    const PublishOutcome again = publish();
    EXPECT_EQ(again.summary.sent, 0);
    EXPECT_EQ(again.summary.unchanged, 3);
    EXPECT_EQ(again.summary.exitStatus(), 0);
    EXPECT_TRUE(again.lines.isEmpty()) << again.lines.join('\n').toStdString();
    const QStringList requests = newRequests();
    EXPECT_TRUE(requests.isEmpty()) << requests.join('\n').toStdString();
}

// The content decides: an edit of the same size whose time stamp was put back is sent, after a
// look at the server's copy.
TEST_P(PublishRunnerTest, ASameSizeEditWithItsTimeStampPutBackIsPublished)
{
    const QString page = m_site.write("page.html", "<p>first</p>");
    ASSERT_EQ(publish().summary.sent, 1);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &before), 0);
    m_site.write("page.html", "<p>other</p>");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(page).constData(), times, 0), 0);
    newRequests();

    const PublishOutcome outcome = publish();
    EXPECT_EQ(outcome.summary.sent, 1) << outcome.lines.join('\n').toStdString();
    EXPECT_EQ(outcome.summary.exitStatus(), 0);
    EXPECT_EQ(served("page.html"), "<p>other</p>");
    const QStringList requests = newRequests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().startsWith("HEAD /" + m_prefix + "page.html"))
        << requests.join('\n').toStdString();
}

TEST_P(PublishRunnerTest, DeletesOnlyOnRequestAndNeverAFileItDidNotSend)
{
    writeSite(m_site, {"a.html", "b.html", "sub/c.html"}, "v1");
    ASSERT_EQ(publish().summary.sent, 3);
    ASSERT_TRUE(server().plant(m_prefix + "theirs.html", "a colleague's page"));
    ASSERT_TRUE(server().plant(m_prefix + "sub/theirs.html", "another"));
    QFile::remove(m_site.file("b.html"));
    QFile::remove(m_site.file("sub/c.html"));

    const PublishOutcome kept = publish();
    EXPECT_EQ(kept.summary.deleted, 0);
    EXPECT_EQ(kept.summary.exitStatus(), 0);
    EXPECT_FALSE(served("b.html").isEmpty());

    const PublishOutcome deleted = publish({}, true);
    EXPECT_EQ(deleted.summary.deleted, 2) << deleted.lines.join('\n').toStdString();
    EXPECT_EQ(deleted.summary.exitStatus(), 0);
    EXPECT_EQ(deleted.recorded, 1);
    EXPECT_TRUE(deleted.lines.contains("delete sub/c.html"));
    for (const char *gone : {"b.html", "sub/c.html"})
        EXPECT_FALSE(QFileInfo::exists(server().documentRoot() + '/' + m_prefix + gone)) << gone;
    EXPECT_EQ(served("theirs.html"), "a colleague's page");
    EXPECT_EQ(served("sub/theirs.html"), "another");
    EXPECT_EQ(served("a.html"), m_site.read("a.html"));
}

// A page changed on the server by someone else is neither replaced nor deleted: it is named,
// the other pages go on, and the run ends with status 3, until force replaces it.
TEST_P(PublishRunnerTest, AColleaguesEditIsAConflictUntilForced)
{
    writeSite(m_site, {"news.html", "other.html"}, "v1");
    ASSERT_EQ(publish().summary.sent, 2);
    const QByteArray theirs = "the colleague's edit, longer than ours";
    ASSERT_TRUE(server().plant(m_prefix + "news.html", theirs));
    writeSite(m_site, {"news.html", "other.html"}, "v2");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const PublishOutcome outcome = publish();
        EXPECT_EQ(outcome.summary.conflicts, 1) << outcome.lines.join('\n').toStdString();
        EXPECT_EQ(outcome.summary.sent, 1 - run);
        EXPECT_EQ(outcome.summary.exitStatus(), 3);
        EXPECT_TRUE(outcome.lines.contains("conflict news.html: changed on the server since it "
                                           "was last published; not replaced (force replaces it)"))
            << outcome.lines.join('\n').toStdString();
        EXPECT_EQ(served("news.html"), theirs);
    }
    EXPECT_EQ(served("other.html"), m_site.read("other.html"));

    RunOptions force;
    force.force = true;
    const PublishOutcome forced = publish(force);
    EXPECT_EQ(forced.summary.sent, 1);
    EXPECT_EQ(forced.summary.exitStatus(), 0);
    EXPECT_EQ(served("news.html"), m_site.read("news.html"));

    // Nor is a page deleted that someone changed since.
    ASSERT_TRUE(server().plant(m_prefix + "news.html", theirs));
    QFile::remove(m_site.file("news.html"));
    const PublishOutcome deleting = publish({}, true);
    EXPECT_EQ(deleting.summary.conflicts, 1);
    EXPECT_EQ(deleting.summary.deleted, 0);
    EXPECT_EQ(deleting.summary.exitStatus(), 3);
    EXPECT_TRUE(deleting.lines.contains("conflict news.html: changed on the server since it was "
                                        "last published; not deleted (force replaces it)"));
    EXPECT_EQ(served("news.html"), theirs);
}

// A refused page is named with the server's answer; the others are sent.
TEST_P(PublishRunnerTest, AForbiddenPageAmongManyFailsAlone)
{
    const QString mine = m_prefix.chopped(1);
    QStringList paths = numbered(mine + "/page%1.html", 8);
    paths.push_back("forbidden/" + mine + ".html");
    writeSite(m_site, paths, "v1");
    PublishSetup s = setup();
    s.url = server().baseUrl().toUtf8(); // the server's root: its forbidden area is in the site
    const PublishOutcome outcome = publishSite(s);
    EXPECT_EQ(outcome.summary.sent, 8) << outcome.lines.join('\n').toStdString();
    EXPECT_EQ(outcome.summary.failed, 1);
    EXPECT_EQ(outcome.summary.exitStatus(), 1);
    EXPECT_TRUE(outcome.lines.contains("failed forbidden/" + mine + ".html: 403 Forbidden"))
        << outcome.lines.join('\n').toStdString();
    EXPECT_EQ(outcome.recorded, 8);
}

namespace {

// Every page of the site not on the server, or there whole in one of the versions: nothing half
// sent.
void expectWholeOrAbsent(const TestServer &server, const QString &prefix, const QStringList &paths,
                         const QList<QByteArray> &versions, qsizetype size)
{
    for (const QString &path : paths) {
        if (!QFileInfo::exists(server.documentRoot() + '/' + prefix + path))
            continue;
        const QByteArray served = server.served(prefix + path);
        EXPECT_TRUE(std::any_of(versions.begin(), versions.end(), [&](const QByteArray &v) {
            return served == pageContent(path, v, size);
        })) << path.toStdString();
    }
}

} // namespace

// Abort starts nothing more and ends what is under way; what had its 2xx is recorded, and the
// next run completes, without taking the pages the aborted run sent unrecorded for a colleague's.
TEST_P(PublishRunnerTest, AbortMidRunThenTheNextRunCompletes)
{
    const QStringList paths = numbered("part%1/page.html", 4) + numbered("pages/p%1.html", 36);
    RunOptions options;
    options.jobs = 3;
    for (const char *version : {"v1", "v2"}) {
        SCOPED_TRACE(version);
        writeSite(m_site, paths, version, 100000);
        PublishSetup s = setup();
        s.options = options;
        int done = 0;
        s.onEnded = [&done](PublishRunner &runner, const RunAction &action) {
            if (action.kind == RunAction::Kind::Send && ++done == 6)
                runner.abort();
        };
        const PublishOutcome aborted = publishSite(s);
        ASSERT_TRUE(aborted.finished);
        EXPECT_TRUE(aborted.summary.aborted);
        EXPECT_EQ(aborted.summary.exitStatus(), 1);
        EXPECT_GT(aborted.summary.notDone, 0) << aborted.lines.join('\n').toStdString();
        EXPECT_EQ(aborted.summary.sent + aborted.summary.notDone, paths.size());
        expectWholeOrAbsent(server(), m_prefix, paths, {"v1", "v2"}, 100000);

        const PublishOutcome rest = publish(options);
        EXPECT_EQ(rest.summary.exitStatus(), 0) << rest.lines.join('\n').toStdString();
        EXPECT_EQ(rest.summary.conflicts, 0);
        EXPECT_EQ(rest.summary.sent + rest.summary.unchanged, paths.size());
        EXPECT_EQ(rest.recorded, paths.size());
        expectServedAsLocal(paths);
    }
}

// A run killed midway (kill -9) loses at most the pages in flight: the record is read again as
// it was, and the next run completes.
TEST_P(PublishRunnerTest, KilledMidRunThenTheNextRunCompletesWithTheRecordIntact)
{
    const QStringList paths = numbered("k%1/page.html", 3) + numbered("pages/p%1.html", 60);
    for (const char *version : {"v1", "v2"}) {
        SCOPED_TRACE(version);
        writeSite(m_site, paths, version, 50000);
        QProcess run;
        run.start(PUBLISH_PROGRAM, {m_site.path(), QString::fromUtf8(url())});
        ASSERT_TRUE(run.waitForStarted());
        int sent = 0;
        while (sent < 10 && run.waitForReadyRead(20000))
            while (run.canReadLine())
                sent += run.readLine().startsWith("sent ") ? 1 : 0;
        ASSERT_GE(sent, 10) << run.readAllStandardError().toStdString();
        ::kill(pid_t(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished());
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);

        const PublishOutcome rest = publish();
        ASSERT_TRUE(rest.finished) << rest.error.toStdString();
        EXPECT_EQ(rest.summary.exitStatus(), 0) << rest.lines.join('\n').toStdString();
        EXPECT_EQ(rest.summary.conflicts, 0);
        EXPECT_GE(rest.summary.unchanged, 10);
        EXPECT_EQ(rest.recorded, paths.size());
        expectServedAsLocal(paths);
    }
}

// Atomic: each page goes under a temporary name in its folder and is moved over the old one;
// nothing of a temporary stays, also when the move is refused, and a folder of the page's name
// is never moved over.
TEST_P(PublishRunnerTest, AtomicSendsLeaveNoTemporaryBehind)
{
    const QString mine = m_prefix.chopped(1);
    const QStringList paths = {mine + "/a.html", mine + "/deep/b.html", "nomove/" + mine + ".html",
                               mine + "/folder.html"};
    ASSERT_TRUE(server().plant(mine + "/folder.html/inside.html", "a colleague's folder"));
    RunOptions atomic;
    atomic.atomic = true;
    PublishSetup s = setup();
    s.url = server().baseUrl().toUtf8(); // the server's root: its no-move area is in the site
    s.options = atomic;
    for (const char *version : {"v1", "v2"}) {
        SCOPED_TRACE(version);
        writeSite(m_site, paths, version);
        s.options.force = version == QByteArray("v2"); // unchecked: a page is looked for first
        const PublishOutcome outcome = publishSite(s);
        EXPECT_EQ(outcome.summary.sent, 2) << outcome.lines.join('\n').toStdString();
        EXPECT_EQ(outcome.summary.failed, 2);
        EXPECT_EQ(outcome.summary.exitStatus(), 1);
        const QString refused = only(outcome.lines, "failed nomove/").value(0);
        EXPECT_TRUE(refused.contains("the temporary could not be moved over the page: 40"))
            << refused.toStdString();
        // Refused in the server's way (nginx: 409) or found out; the folder stays whole.
        EXPECT_EQ(only(outcome.lines, "failed " + mine + "/folder.html").size(), 1);
        EXPECT_EQ(QDir(server().documentRoot() + '/' + mine + "/folder.html")
                      .entryList(QDir::Files | QDir::Hidden),
                  QStringList{"inside.html"});
        EXPECT_EQ(server().served(paths[0]), m_site.read(paths[0]));
        EXPECT_EQ(server().served(paths[1]), m_site.read(paths[1]));
        EXPECT_FALSE(QFileInfo::exists(server().documentRoot() + '/' + paths[2]));
        for (const QString &folder :
             {mine, mine + "/deep", QStringLiteral("nomove"), mine + "/folder.html"})
            EXPECT_EQ(QDir(server().documentRoot() + '/' + folder)
                          .entryList({".sitelark-*"}, QDir::Files | QDir::Hidden),
                      QStringList())
                << folder.toStdString();
    }
    // Each page got there by a MOVE (lighttpd's into the folder also says 204).
    EXPECT_GE(only(server().requests(), "MOVE /" + mine + "/").filter(" 20").size(), 4);
}

// The bytes decide when the validators differ: the server holding what this publisher sent
// (touched, restored from a backup) or what it is about to send (a run that ended before it
// could record its success) is no colleague's edit.
TEST_P(PublishRunnerTest, ServerCopiesOfOurOwnBytesAreNoConflict)
{
    struct Case
    {
        const char *name;
        QByteArray planted; // what the server holds when the changed page is published
        int conflicts;
    } cases[] = {
        {"the bytes about to be sent", "<p>version two of the page</p>", 0},
        {"the bytes sent before, written again", "<p>version one</p>", 0},
        {"someone else's of the same length", "<p>version 1!!</p>", 1},
    };
    m_site.write("keep.html", "a page that stays"); // a site without a page deletes nothing
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = QStringLiteral("page%1.html").arg(++n);
        m_site.write(page, "<p>version one</p>");
        ASSERT_EQ(publish().summary.exitStatus(), 0);
        QThread::msleep(1100); // a write in another second, so that every server's ETag changes
        ASSERT_TRUE(server().plant(m_prefix + page, c.planted));
        m_site.write(page, "<p>version two of the page</p>");
        const PublishOutcome outcome = publish();
        EXPECT_EQ(outcome.summary.conflicts, c.conflicts) << outcome.lines.join('\n').toStdString();
        EXPECT_EQ(outcome.summary.sent, 1 - c.conflicts);
        EXPECT_EQ(served(page), c.conflicts ? c.planted : m_site.read(page));
        QFile::remove(m_site.file(page));
        ASSERT_EQ(publish({}, true).summary.exitStatus(), c.conflicts ? 3 : 0);
    }
}

// One question per realm for every page of it, three tries at most, and the credentials only
// where the server asked for them.
TEST_P(PublishRunnerTest, CredentialsAreAskedOncePerRealm)
{
    const Credentials wrong{"bob", "wrong"};
    struct Case
    {
        const char *name;
        std::vector<Credentials> answers;
        int pages, questions;
        QString failure; // empty: every page is sent
    } cases[] = {
        {"the right ones at once", {Alice}, 50, 1, {}},
        {"the right ones the second time", {wrong, Alice}, 6, 2, {}},
        {"wrong three times", {wrong, wrong, wrong}, 6, 3, "401 Unauthorized after 3 tries"},
        {"none given", {}, 6, 1, "401 Unauthorized: no credentials were given"},
        {"wrong, then none",
         {wrong},
         6,
         2,
         "401 Unauthorized: the server refused this user name or password"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("private/%1-%2").arg(m_prefix.chopped(1)).arg(++n);
        ASSERT_TRUE(server().makeFolder(folder, "Basic YWxpY2U6czNjcmV0"));
        TempDir site;
        writeSite(site, numbered("p%1.html", c.pages - 1) + QStringList{"sub/last.html"}, "v1");
        ScriptedCredentials credentials(c.answers);
        PublishSetup s;
        s.folder = site.path();
        s.url = (server().baseUrl() + folder + '/').toUtf8();
        s.credentials = &credentials;
        const PublishOutcome outcome = publishSite(s);
        ASSERT_EQ(int(credentials.questions.size()), c.questions);
        for (int i = 0; i < c.questions; ++i) {
            const CredentialsQuestion &q = credentials.questions[std::size_t(i)];
            EXPECT_EQ(q.attempt, i + 1);
            EXPECT_EQ(q.refused, i > 0);
            // The name refused is proposed again.
            EXPECT_EQ(q.user, i > 0 ? "bob" : "");
            EXPECT_EQ(q.realm, "Upload area");
            EXPECT_EQ(q.origin, "http://127.0.0.1:" + QByteArray::number(server().port()));
            EXPECT_TRUE(q.url.startsWith(s.url)) << q.url.toStdString();
        }
        EXPECT_EQ(outcome.summary.sent, c.failure.isEmpty() ? c.pages : 0);
        EXPECT_EQ(outcome.summary.failed, c.failure.isEmpty() ? 0 : c.pages);
        if (!c.failure.isEmpty()) {
            EXPECT_TRUE(outcome.lines.contains("failed p0.html: " + c.failure))
                << outcome.lines.join('\n').toStdString();
        }
        EXPECT_TRUE(credentials.withdrawn.empty());
    }
}

// A realm asking for Digest gets Digest on every method of a run (PUT, MKCOL after a 409, MOVE,
// HEAD, DELETE), each answer made for its own method and target, one question a run; a nonce
// that expired while the question was open (Apache's "/digest-stale/", a second's lifetime) is
// renewed unasked.
class PublishRunnerDigestTest : public PublishRunnerTest
{
};

TEST_P(PublishRunnerDigestTest, DigestRealmsAreAnsweredOnEveryMethod)
{
    struct Case
    {
        ServerKind server;
        const char *area;
        int answerDelayMs;
    } cases[] = {
        {ServerKind::Lighttpd, "digest", 20},     // SHA-256
        {ServerKind::Lighttpd, "digest-any", 20}, // MD5 and SHA-256 offered
        {ServerKind::Apache, "digest", 20},       // MD5
        {ServerKind::Apache, "digest-stale", 1500},
    };
    for (const Case &c : cases) {
        if (c.server != GetParam())
            continue;
        SCOPED_TRACE(c.area);
        // The area's root is the site's; its folders below are made by the run, with Digest.
        const QString mine = m_prefix.chopped(1);
        const QString remote = QString(c.area) + '/';
        TempDir local;
        writeSite(local, {mine + "/a.html", mine + "/sub/b.html", mine + "/sub/c.html"}, "v1");
        ScriptedCredentials credentials({Alice, Alice});
        credentials.delayMs = c.answerDelayMs;
        PublishSetup s;
        s.folder = local.path();
        s.url = (server().baseUrl() + remote).toUtf8();
        s.options.atomic = true;
        s.credentials = &credentials;
        const PublishOutcome first = publishSite(s);
        EXPECT_EQ(first.summary.sent, 3) << first.lines.join('\n').toStdString();
        EXPECT_EQ(first.summary.folders, 2);
        EXPECT_EQ(server().served(remote + mine + "/sub/b.html"), local.read(mine + "/sub/b.html"));

        writeSite(local, {mine + "/sub/b.html"}, "v2");
        QFile::remove(local.file(mine + "/sub/c.html"));
        s.deleteGone = true;
        const PublishOutcome second = publishSite(s);
        EXPECT_EQ(second.summary.sent, 1) << second.lines.join('\n').toStdString();
        EXPECT_EQ(second.summary.deleted, 1);
        EXPECT_EQ(second.summary.exitStatus(), 0);
        EXPECT_EQ(server().served(remote + mine + "/sub/b.html"), local.read(mine + "/sub/b.html"));
        EXPECT_FALSE(
            QFileInfo::exists(server().documentRoot() + '/' + remote + mine + "/sub/c.html"));
        EXPECT_EQ(credentials.questions.size(), 2u);
        for (const CredentialsQuestion &q : credentials.questions) {
            EXPECT_EQ(q.realm, DavPeer::DigestRealm);
            EXPECT_FALSE(q.refused);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishRunnerDigestTest,
                         ::testing::Values(ServerKind::Lighttpd, ServerKind::Apache), serverName);

// If-Match carries a strong ETag only: Apache's stays weak for a second after a write.
TEST_P(PublishRunnerTest, OnlyStrongETagsGoIntoIfMatch)
{
    m_site.write("page.html", "one");
    ASSERT_EQ(publish().summary.sent, 1);
    newRequests();
    m_site.write("page.html", "two, at once");
    ASSERT_EQ(publish().summary.exitStatus(), 0);
    const QStringList soon = only(newRequests(), "PUT ");
    QThread::msleep(1100);
    m_site.write("page.html", "three, a second later");
    ASSERT_EQ(publish().summary.exitStatus(), 0);
    const QStringList later = only(newRequests(), "PUT ");
    EXPECT_EQ(served("page.html"), "three, a second later");
    ASSERT_EQ(soon.size(), 1);
    ASSERT_EQ(later.size(), 1);
    for (const QString &put : soon + later)
        EXPECT_FALSE(put.contains("If-Match: W/")) << put.toStdString();
    // nginx logs no condition (and ignores it); lighttpd's PUT answers with a strong one;
    // Apache's is weak at once and strong a second later.
    const bool logs = GetParam() != ServerKind::Nginx;
    EXPECT_EQ(soon[0].contains("If-Match: \""), GetParam() == ServerKind::Lighttpd)
        << soon[0].toStdString();
    EXPECT_EQ(later[0].contains("If-Match: \""), logs) << later[0].toStdString();
}

namespace {

// nginx with its TLS servers and tinyproxy in front: the ways to the server a run takes.
class PublishRunnerRoutesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TStarSock::setResolver(LocalOnlyResolver);
        peers = new Peers(true);
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
        TStarSock::setResolver({});
    }
    void SetUp() override
    {
        ASSERT_TRUE(peers->ok()) << peers->error().toStdString();
        m_savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        writeSite(m_site, Paths, "v1");
    }
    void TearDown() override
    {
        m_savedState.isNull() ? qunsetenv("XDG_STATE_HOME")
                              : qputenv("XDG_STATE_HOME", m_savedState);
    }
    PublishSetup setup(const QString &url) const
    {
        PublishSetup s;
        s.folder = m_site.path();
        s.url = url.toUtf8();
        return s;
    }
    QByteArray proxyLog() const
    {
        QFile file(peers->proxyLog());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray served(const QString &path) const
    {
        QFile file(peers->documentRoot() + '/' + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static inline Peers *peers = nullptr;
    static inline const QStringList Paths = {"a.html", "b/c.html", "b/d.html", "e.html"};
    TempDir m_site, m_state;
    QByteArray m_savedState;
};

} // namespace

// Through the proxy (whole URLs, and MOVE's Destination through it too), or past it for a host
// on the no-proxy list.
TEST_F(PublishRunnerRoutesTest, ThroughTheProxyOrPastIt)
{
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "on the no-proxy list" : "through the proxy");
        const QString folder = listed ? "past-proxy/" : "via-proxy/";
        PublishSetup s = setup(peers->baseUrl() + folder);
        s.connection = {true,
                        "127.0.0.1",
                        QByteArray::number(peers->proxyPort()),
                        listed ? "localhost,127.0.0.*" : "",
                        {}};
        s.options.atomic = true;
        const PublishOutcome outcome = publishSite(s);
        EXPECT_EQ(outcome.summary.sent, Paths.size()) << outcome.lines.join('\n').toStdString();
        for (const QString &path : Paths)
            EXPECT_EQ(served(folder + path), m_site.read(path));
        const QByteArray page = (peers->baseUrl() + folder + "b/c.html").toUtf8();
        EXPECT_EQ(proxyLog().contains("MOVE " + page.left(page.lastIndexOf('/'))), !listed);
        EXPECT_EQ(proxyLog().contains(folder.toUtf8()), !listed);
    }
}

// When the settings use no proxy, the environment's: through tinyproxy from http_proxy, past it
// where no_proxy names the host, the settings' proxy winning; said once a run. One that cannot be
// used stops the run before anything is sent.
TEST_F(PublishRunnerRoutesTest, TheEnvironmentsProxyWhenTheSettingsUseNone)
{
    const QString port = QString::number(peers->proxyPort());
    const QString proxy = "http://127.0.0.1:" + port;
    const QString through = "Through the proxy 127.0.0.1:" + port + ' ';
    const ConnectionSettings settingsProxy{true, "127.0.0.1", port.toUtf8(), {}, {}};
    const struct
    {
        const char *name;
        QList<QPair<QString, QString>> variables;
        ConnectionSettings settings;
        bool proxied;
        QString notice;
    } cases[] = {
        {"http_proxy", {{"http_proxy", proxy}}, {}, true, through + "(from http_proxy)"},
        {"no_proxy names it",
         {{"HTTP_PROXY", proxy}, {"http_proxy", proxy}, {"NO_PROXY", "localhost, 127.0.0.1"}},
         {},
         false,
         "Straight to 127.0.0.1 (NO_PROXY names it)"},
        {"the settings win",
         {{"http_proxy", "http://127.0.0.1:1"}},
         settingsProxy,
         true,
         through + "(from the settings)"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("env-proxy-%1/").arg(++n);
        PublishSetup s = setup(peers->baseUrl() + folder);
        s.connection = c.settings;
        s.environment = QProcessEnvironment();
        for (const auto &[name, value] : c.variables)
            s.environment->insert(name, value);
        const PublishOutcome outcome = publishSite(s);
        EXPECT_EQ(outcome.summary.sent, Paths.size()) << outcome.lines.join('\n').toStdString();
        EXPECT_EQ(outcome.lines.count(c.notice), 1) << outcome.lines.join('\n').toStdString();
        EXPECT_EQ(proxyLog().contains(folder.toUtf8()), c.proxied);
    }

    PublishSetup s = setup(peers->baseUrl() + "env-never/");
    s.environment = QProcessEnvironment();
    s.environment->insert("http_proxy", "socks5://127.0.0.1:1080");
    const PublishOutcome refused = publishSite(s);
    EXPECT_EQ(refused.summary.sent, 0);
    EXPECT_NE(refused.summary.exitStatus(), 0);
    EXPECT_TRUE(refused.lines.join('\n').contains(
        "The proxy in http_proxy cannot be used: socks5:// proxies are not supported"))
        << refused.lines.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(peers->documentRoot() + "/env-never"));
}

// Over TLS with the extra CA file; without it the certificate is refused, the run stops at once
// and says why.
TEST_F(PublishRunnerRoutesTest, OverTlsWithTheCaFileAndStoppedWithoutIt)
{
    PublishSetup s = setup(peers->secureUrl() + "secure/");
    s.connection.caFile = peers->caFile();
    const PublishOutcome secured = publishSite(s);
    EXPECT_EQ(secured.summary.sent, Paths.size()) << secured.lines.join('\n').toStdString();
    EXPECT_EQ(secured.summary.exitStatus(), 0);
    for (const QString &path : Paths)
        EXPECT_EQ(served("secure/" + path), m_site.read(path));

    PublishSetup refused = setup(peers->secureUrl() + "refused/");
    refused.options.jobs = 1;
    const PublishOutcome stopped = publishSite(refused);
    ASSERT_TRUE(stopped.finished);
    EXPECT_EQ(stopped.summary.sent, 0);
    EXPECT_EQ(stopped.summary.failed, 1);
    EXPECT_EQ(stopped.summary.notDone, Paths.size() - 1);
    EXPECT_EQ(stopped.summary.exitStatus(), 1);
    EXPECT_EQ(stopped.summary.stopped, "the certificate of 127.0.0.1 has an unknown issuer");
    EXPECT_EQ(stopped.recorded, 0);
}

// A server that refuses the connection: what was started ends, nothing more starts.
TEST_F(PublishRunnerRoutesTest, ARefusedConnectionStopsTheRun)
{
    const std::uint16_t port = freeLoopbackPort();
    PublishSetup s = setup(QStringLiteral("http://127.0.0.1:%1/site/").arg(port));
    s.options.jobs = 2;
    const PublishOutcome outcome = publishSite(s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.summary.sent, 0);
    EXPECT_EQ(outcome.summary.failed + outcome.summary.notDone, Paths.size());
    EXPECT_LE(outcome.summary.failed, 2);
    EXPECT_EQ(outcome.summary.exitStatus(), 1);
    EXPECT_EQ(outcome.summary.stopped,
              QStringLiteral("cannot connect to 127.0.0.1:%1: connection refused").arg(port));
    EXPECT_TRUE(outcome.lines.contains(
        QStringLiteral("Publishing stops: cannot connect to 127.0.0.1:%1: connection refused; no "
                       "further page is started")
            .arg(port)))
        << outcome.lines.join('\n').toStdString();
}

// A URL prefix whose bytes could not go into a request line as they stand: nothing is sent.
TEST_F(PublishRunnerRoutesTest, AnUnusableUrlPrefixSendsNothing)
{
    const QString base = peers->baseUrl();
    const std::pair<QString, QString> cases[] = {
        {base + "my site/", "the URL " + base +
                                "my site/ holds a blank or a control character "
                                "(write a blank as %20)"},
        {"ftp://127.0.0.1/site/", "the URL ftp://127.0.0.1/site/ is neither http:// nor https://"},
        {"http:///site/", "the URL http:///site/ names no server"},
    };
    for (const auto &[url, why] : cases) {
        SCOPED_TRACE(url.toStdString());
        const PublishOutcome outcome = publishSite(setup(url));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.summary.stopped, why);
        EXPECT_EQ(outcome.summary.notDone, Paths.size());
        EXPECT_EQ(outcome.summary.exitStatus(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(peers->documentRoot() + "/my site"));
}

// A record that can take no more lines stops the run: the page the server took but the record
// could not hold is named, nothing more is started, and the record keeps every line before.
TEST_F(PublishRunnerRoutesTest, ARecordThatFillsUpStopsTheRun)
{
    writeSite(m_site, numbered("many/p%1.html", 300), "v1");
    SmallVolume volume(SmallVolume::Kind::Full, 16 * 1024);
    qputenv("XDG_STATE_HOME", QFile::encodeName(volume.path() + "/state"));
    PublishSetup s = setup(peers->baseUrl() + "full-record/");
    s.options.jobs = 2;
    const PublishOutcome outcome = publishSite(s);
    ASSERT_TRUE(outcome.finished) << outcome.error.toStdString();
    EXPECT_EQ(outcome.summary.exitStatus(), 1);
    EXPECT_TRUE(outcome.summary.stopped.startsWith("the publish record cannot be written"))
        << outcome.summary.stopped.toStdString();
    EXPECT_GT(outcome.summary.notDone, 0);
    EXPECT_GE(outcome.summary.failed, 1);
    const QStringList failed = only(outcome.lines, "failed ");
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_TRUE(failed[0].contains("but the publish record cannot be written"))
        << failed[0].toStdString();
    EXPECT_EQ(outcome.recorded, outcome.summary.sent);
    EXPECT_GT(outcome.summary.sent, 0);
}
