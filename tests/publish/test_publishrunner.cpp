// The publisher's runner against real nginx, lighttpd and Apache started by the tests: what
// arrives on the servers' disks, what they were asked, and what the run says.
#include "publishsite.h"
#include "tempdir.h"

#include "platform/starsock.h"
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
    QStringList newRequests()
    {
        const QStringList all = server().requests();
        QStringList mine;
        for (qsizetype i = m_seen; i < all.size(); ++i)
            if (all[i].contains(" /" + m_prefix))
                mine.push_back(all[i]);
        m_seen = all.size();
        return mine;
    }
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

INSTANTIATE_TEST_SUITE_P(Servers, PublishRunnerTest,
                         ::testing::Values(ServerKind::Nginx, ServerKind::Lighttpd,
                                           ServerKind::Apache),
                         serverName);
