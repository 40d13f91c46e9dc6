// "sitelark publish" run as a deploy job runs it (no display, no terminal, HOME in a temporary
// folder) against nginx, lighttpd and Apache: what it prints, its exit statuses, the servers'
// disks and logs, a dry run that writes nothing, a run killed midway and run again.
#include "loopback.h"
#include "publishsite.h"
#include "sitelarkprogram.h"
#include "tempdir.h"

#include "publish/publishrecord.h"
#include "settings/passwordcipher.h"

#include "platform/core/shortstring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

using Outcome = SitelarkProgram::Outcome;

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

std::string said(const Outcome &outcome)
{
    return ("exit " + QByteArray::number(outcome.exitCode) + ", signal " +
            QByteArray::number(outcome.signal) + "\nstderr: " + outcome.err +
            "\nstdout: " + outcome.out)
        .toStdString();
}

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

class PublishCommandBase : public ::testing::Test
{
protected:
    virtual ServerKind kind() const = 0;

    static void SetUpTestSuite()
    {
        servers = new Servers;
        program = new SitelarkProgram(str(SITELARK_PROGRAM));
    }
    static void TearDownTestSuite()
    {
        delete program;
        delete servers;
        program = nullptr;
        servers = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(servers->error().isEmpty()) << servers->error().toStdString();
        ASSERT_TRUE(program->ok());
        QFile::remove(program->settingsPath());
        // A site of its own below the server's root, which a site's folder must exist in.
        m_prefix = QStringLiteral("cli%1/").arg(++sites);
        ASSERT_TRUE(server().makeFolder(m_prefix.chopped(1)));
        requestsSince();
    }

    TestServer server() const { return servers->server(kind()); }
    QString url() const { return server().baseUrl() + m_prefix; }
    QByteArray served(const QString &path) const { return server().served(m_prefix + path); }
    QStringList arguments(const QStringList &options = {}) const
    {
        return QStringList{"publish"} + options + QStringList{site.path(), url()};
    }
    Outcome publish(const QStringList &options = {}) const
    {
        return program->run(arguments(options));
    }
    // The requests made for this test's site since the last call.
    QStringList requestsSince()
    {
        const QStringList all = server().requests();
        QStringList mine;
        for (qsizetype i = m_seen; i < all.size(); ++i)
            if (all[i].contains(QLatin1Char('/') + m_prefix))
                mine << all[i];
        m_seen = all.size();
        return mine;
    }
    // The record files of the program's runs.
    QStringList records() const
    {
        return QDir(program->home().file(str(".local/state/sitelark")))
            .entryList({QStringLiteral("*.record")}, QDir::Files);
    }

    static inline Servers *servers = nullptr;
    static inline SitelarkProgram *program = nullptr;
    static inline int sites = 0;
    TempDir site;
    QString m_prefix;
    qsizetype m_seen = 0;
};

class PublishCommandTest : public PublishCommandBase,
                           public ::testing::WithParamInterface<ServerKind>
{
protected:
    ServerKind kind() const override { return GetParam(); }
};

// What the command line adds to a run is the same on every server: lighttpd stands for them.
class PublishCommandOnLighttpd : public PublishCommandBase
{
protected:
    ServerKind kind() const override { return ServerKind::Lighttpd; }
};

INSTANTIATE_TEST_SUITE_P(Servers, PublishCommandTest,
                         ::testing::Values(ServerKind::Nginx, ServerKind::Lighttpd,
                                           ServerKind::Apache),
                         [](const ::testing::TestParamInfo<ServerKind> &info) {
                             return std::string(info.param == ServerKind::Nginx      ? "nginx"
                                                : info.param == ServerKind::Lighttpd ? "lighttpd"
                                                                                     : "Apache");
                         });

} // namespace

// The dry run prints the plan on standard output, sends nothing and makes no record.
TEST_P(PublishCommandTest, TheDryRunPrintsThePlanAndWritesNothing)
{
    site.write(str("index.htm"), "<p>home</p>\n");
    site.write(str("my page.htm"), "<p>mine</p>\n");
    site.write(str("pictures/é.png"), "png");
    site.write(str(".hidden"), "left out");
    const QStringList before = records();
    const Outcome outcome = publish({"--dry-run", "--delete"});
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(outcome.out, "mkcol pictures/\n"
                           "send index.htm\n"
                           "send my page.htm\n"
                           "send pictures/\xc3\xa9.png\n"
                           "3 to send (3 new, 0 changed), 0 unchanged, 1 folder to make, 0 to "
                           "delete, 0 conflicts, 0 failed\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(requestsSince(), QStringList()) << "nothing asked of the server";
    EXPECT_EQ(records(), before) << "no record made";
    EXPECT_EQ(served(str("index.htm")), "");
}

// A first run sends every page (folders made where the server wants them), says each as it
// ends and sums up; a second run sends nothing, and a same-size edit whose time stamp was put
// back is sent.
TEST_P(PublishCommandTest, PublishesTheSiteThenSendsOnlyWhatChanged)
{
    site.write(str("index.htm"), "<p>home</p>\n");
    site.write(str("my page.htm"), "<p>mine</p>\n");
    site.write(str("pictures/é.png"), "png");
    Outcome outcome = publish();
    ASSERT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(served(str("my page.htm")), "<p>mine</p>\n");
    EXPECT_EQ(served(str("pictures/é.png")), "png");
    EXPECT_TRUE(outcome.err.startsWith("3 to send (3 new, 0 changed), 0 unchanged"))
        << said(outcome);
    EXPECT_TRUE(outcome.err.contains("\nsent index.htm: ")) << said(outcome);
    EXPECT_TRUE(outcome.err.endsWith(
        "3 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted" +
        QByteArray(kind() == ServerKind::Nginx ? "" : ", 1 folder made") + "\n"))
        << said(outcome);
    EXPECT_EQ(outcome.out, "");
    requestsSince();

    outcome = publish();
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_TRUE(outcome.err.endsWith("0 sent, 3 unchanged, 0 failed, 0 in conflict, 0 deleted\n"))
        << said(outcome);
    EXPECT_EQ(requestsSince(), QStringList()) << "a run with nothing to send asks nothing";

    const QString page = site.file(str("index.htm"));
    const QDateTime stamp = QFileInfo(page).lastModified();
    site.write(str("index.htm"), "<p>HOME</p>\n");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    outcome = publish();
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_TRUE(outcome.err.contains("1 sent, 2 unchanged")) << said(outcome);
    EXPECT_EQ(served(str("index.htm")), "<p>HOME</p>\n");
}

// A page someone else changed on the server is kept and named, the run ends with status 3; the
// same run with --force replaces it and ends with 0.
TEST_F(PublishCommandOnLighttpd, AConflictEndsWithStatusThreeUntilForced)
{
    site.write(str("a.htm"), "<p>a, first</p>\n");
    site.write(str("b.htm"), "<p>b</p>\n");
    ASSERT_EQ(publish().exitCode, 0);
    ASSERT_TRUE(server().plant(m_prefix + str("a.htm"), "<p>a, a colleague's</p>\n"));
    site.write(str("a.htm"), "<p>a, second</p>\n");
    Outcome outcome = publish();
    EXPECT_EQ(outcome.exitCode, 3) << said(outcome);
    EXPECT_TRUE(outcome.err.contains("\nconflict a.htm: ")) << said(outcome);
    EXPECT_TRUE(outcome.err.endsWith("0 sent, 1 unchanged, 0 failed, 1 in conflict, 0 deleted\n"))
        << said(outcome);
    EXPECT_EQ(served(str("a.htm")), "<p>a, a colleague's</p>\n");

    outcome = publish({"--force"});
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(served(str("a.htm")), "<p>a, second</p>\n");
}

// Every failure ends with status 1 and says what failed: a refused page, a server that cannot be
// reached, a protected folder with no credentials to give, a URL or a folder that cannot be
// used, a record that cannot be trusted.
TEST_F(PublishCommandOnLighttpd, FailuresEndWithStatusOneAndSayWhy)
{
    site.write(str("a.htm"), "<p>a</p>\n");
    site.write(str("b.htm"), "<p>b</p>\n");
    const QString base = server().baseUrl();
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort());
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *said;
    } cases[] = {
        {"every page refused",
         {site.path(), base + str("forbidden/")},
         "failed a.htm: 403 Forbidden"},
        {"a refused port", {site.path(), refused}, "(stopped: "},
        {"no credentials without a terminal",
         {site.path(), base + str("private/")},
         "No user name and password are remembered for http://127.0.0.1:"},
        {"another scheme", {site.path(), str("ftp://127.0.0.1/")}, "Bad URL: "},
        {"no such folder", {site.file(str("missing")), url()}, "missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = program->run(QStringList{"publish"} + c.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
        EXPECT_TRUE(outcome.err.contains(c.said)) << said(outcome);
        EXPECT_EQ(outcome.out, "");
    }

    ASSERT_EQ(publish().exitCode, 0);
    const QString record =
        program->home().file(str(".local/state/sitelark/")) +
        QFileInfo(PublishRecord::pathFor(Site::of(site.path(), url().toUtf8()))).fileName();
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray kept = file.readAll();
    file.resize(0);
    file.write("damaged\n" + kept);
    file.close();
    const Outcome outcome = publish();
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    EXPECT_TRUE(outcome.err.contains(record.toUtf8())) << said(outcome);
}

// A run killed midway, by kill -9 or Ctrl+C, leaves a record the next run trusts: it sends what
// was not recorded and the site is whole on the server.
TEST_F(PublishCommandOnLighttpd, KilledMidRunThenTheNextRunCompletes)
{
    constexpr int Pages = 300;
    const auto path = [](int i) {
        return QStringLiteral("section%1/page%2.htm").arg(i / 50).arg(i);
    };
    const auto content = [](int i, int round) {
        return "<p>page " + QByteArray::number(i) + ", round " + QByteArray::number(round) +
               "</p>\n";
    };
    int round = 0;
    for (const int signal : {SIGKILL, SIGINT}) {
        SCOPED_TRACE(signal == SIGKILL ? "kill -9" : "Ctrl+C");
        ++round;
        for (int i = 0; i < Pages; ++i)
            site.write(path(i), content(i, round));
        QProcess run;
        run.setProcessEnvironment(program->environment());
        run.setStandardInputFile(QProcess::nullDevice());
        run.start(program->program(), arguments({"--jobs", "2"}));
        QByteArray err;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                run.waitForReadyRead(10);
                err += run.readAllStandardError();
                return err.count("\nsent ") >= 20 || run.state() == QProcess::NotRunning;
            },
            30000));
        ASSERT_EQ(run.state(), QProcess::Running) << "the run ended before it was killed";
        ::kill(pid_t(run.processId()), signal);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);

        const Outcome again = publish();
        EXPECT_EQ(again.exitCode, 0) << said(again);
        EXPECT_TRUE(again.err.contains(", 0 failed, 0 in conflict")) << said(again);
        for (int i = 0; i < Pages; ++i)
            ASSERT_EQ(served(path(i)), content(i, round)) << i;
    }
}

// On a terminal the realm's question is asked once for all its pages, the password unechoed.
TEST_F(PublishCommandOnLighttpd, OnATerminalCredentialsAreAskedOnceForTheRealm)
{
    ASSERT_TRUE(server().makeFolder(str("private/") + m_prefix.chopped(1),
                                    "Basic " + QByteArray("alice:s3cret").toBase64()));
    for (int i = 0; i < 30; ++i)
        site.write(QStringLiteral("page%1.htm").arg(i), "<p>private</p>\n");
    const Outcome outcome = program->runOnTerminal(
        {"publish", site.path(), server().baseUrl() + str("private/") + m_prefix},
        {{"User name: ", "alice\n"}, {"Password: ", "s3cret\n"}});
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome) << outcome.terminal.data();
    EXPECT_EQ(outcome.terminal.count("Password: "), 1) << outcome.terminal.data();
    EXPECT_FALSE(outcome.terminal.contains("s3cret") || outcome.err.contains("s3cret"));
    EXPECT_TRUE(outcome.err.endsWith("30 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted\n"))
        << said(outcome);
    EXPECT_TRUE(outcome.echoAfter);
}

// ~/.netrc's login without a password is the name asked for, not the one the settings remember
// for another server: only the password is typed.
TEST_F(PublishCommandOnLighttpd, OnATerminalTheLoginOfNetrcIsTheUserAskedFor)
{
    ASSERT_TRUE(server().makeFolder(str("private/") + m_prefix.chopped(1),
                                    "Basic " + QByteArray("alice:s3cret").toBase64()));
    site.write(str("page.htm"), "<p>private</p>\n");
    program->writeSettings("[Authentification]\nUser=carol\nServer=http://127.0.0.1:1\n");
    program->home().write(str(".netrc"), "machine 127.0.0.1 login alice\n");
    const Outcome outcome = program->runOnTerminal(
        {"publish", site.path(), server().baseUrl() + str("private/") + m_prefix},
        {{"Password: ", "s3cret\n"}});
    QFile::remove(program->home().file(str(".netrc")));
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome) << outcome.terminal.data();
    EXPECT_FALSE(outcome.terminal.contains("User name")) << outcome.terminal.data();
    EXPECT_FALSE(outcome.terminal.contains("s3cret") || outcome.err.contains("s3cret"));
    EXPECT_EQ(server().served(str("private/") + m_prefix + str("page.htm")), "<p>private</p>\n");
}

// Without a terminal, the realm's question is answered by the credentials the settings file
// remembers for exactly that server (bound to its Server=); those remembered for another server
// are never sent, and the run fails saying why.
TEST_F(PublishCommandOnLighttpd, RememberedCredentialsAnswerTheRealmWithoutATerminal)
{
    const QByteArray origin = server().baseUrl().toUtf8().chopped(1);
    const auto remembered = [](const QByteArray &server) {
        return "[Authentification]\nUser=alice\nremember=1\nPasswd=" +
               PasswordCipher().EncipherPassword(ShortString("s3cret")).toByteArray() +
               "\nServer=" + server + "\n";
    };
    const struct
    {
        const char *name;
        QByteArray settings;
        int exitCode;
        const char *said;
    } cases[] = {
        {"for this server", remembered(origin), 0, "2 sent"},
        {"for another server", remembered("http://127.0.0.1:1"), 1,
         "No user name and password are remembered for http://127.0.0.1:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder =
            QStringLiteral("private/%1-%2").arg(m_prefix.chopped(1)).arg(&c - cases);
        ASSERT_TRUE(server().makeFolder(folder, "Basic " + QByteArray("alice:s3cret").toBase64()));
        TempDir pages;
        pages.write(str("a.htm"), "<p>a</p>\n");
        pages.write(str("b.htm"), "<p>b</p>\n");
        program->writeSettings(c.settings);
        const Outcome outcome =
            program->run({"publish", pages.path(), server().baseUrl() + folder + QLatin1Char('/')});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << said(outcome);
        EXPECT_TRUE(outcome.err.contains(c.said)) << said(outcome);
        EXPECT_EQ(server().served(folder + str("/a.htm")), c.exitCode == 0 ? "<p>a</p>\n" : "");
        EXPECT_FALSE(outcome.err.contains("s3cret"));
    }
}

// The window's way with a server and a proxy: a Digest area (lighttpd's SHA-256) answered from
// a private ~/.netrc, saying where the credentials came from and never the password; a proxy
// variable that cannot be used stops the run before anything is sent.
TEST_F(PublishCommandOnLighttpd, DigestFromNetrcAndTheEnvironmentsProxy)
{
    const QString mine = m_prefix.chopped(1);
    const QString origin = server().baseUrl().chopped(1);
    site.write(mine + str("/a.htm"), "<p>a</p>\n");
    program->home().write(str(".netrc"), "machine 127.0.0.1 login alice password s3cret\n");
    QFile::setPermissions(program->home().file(str(".netrc")),
                          QFile::ReadOwner | QFile::WriteOwner);
    const QStringList toDigest = {"publish", site.path(), server().baseUrl() + str("digest/")};
    const Outcome digest = program->run(toDigest);
    EXPECT_EQ(digest.exitCode, 0) << said(digest);
    EXPECT_TRUE(digest.err.contains("Credentials from ~/.netrc for " + origin.toUtf8() + '\n'))
        << said(digest);
    EXPECT_EQ(server().served(str("digest/") + mine + str("/a.htm")), "<p>a</p>\n");
    EXPECT_FALSE(digest.err.contains("s3cret") || digest.out.contains("s3cret"));

    site.write(str("b.htm"), "<p>b</p>\n");
    requestsSince();
    QProcessEnvironment variables;
    variables.insert(str("http_proxy"), str("socks5://127.0.0.1:1080"));
    const Outcome refused = program->run(arguments(), variables);
    EXPECT_EQ(refused.exitCode, 1) << said(refused);
    EXPECT_TRUE(refused.err.contains("The proxy in http_proxy cannot be used: socks5:// proxies"))
        << said(refused);
    EXPECT_TRUE(requestsSince().isEmpty());
    QFile::remove(program->home().file(str(".netrc")));
}

// Where the settings name no proxy, the environment's carries the run, as it does a get, and
// no_proxy sends the pages straight.
TEST_F(PublishCommandOnLighttpd, TheEnvironmentsProxyCarriesTheRunWhereTheSettingsNameNone)
{
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(servers->nginx.proxyPort());
    const auto variables = [](std::initializer_list<std::pair<const char *, QString>> list) {
        QProcessEnvironment environment;
        for (const auto &[name, value] : list)
            environment.insert(QString::fromLatin1(name), value);
        return environment;
    };
    const struct
    {
        const char *name;
        QProcessEnvironment environment;
        const char *said;
        bool throughTheProxy;
    } cases[] = {
        {"http_proxy", variables({{"http_proxy", proxy}}), "Through the proxy 127.0.0.1:", true},
        {"no_proxy", variables({{"http_proxy", proxy}, {"no_proxy", str("127.0.0.1")}}),
         "Straight to 127.0.0.1 (no_proxy names it)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("%1-%2").arg(m_prefix.chopped(1)).arg(&c - cases);
        ASSERT_TRUE(server().makeFolder(folder));
        TempDir pages;
        pages.write(str("a.htm"), "<p>a</p>\n");
        const Outcome outcome =
            program->run({"publish", pages.path(), server().baseUrl() + folder + QLatin1Char('/')},
                         c.environment);
        EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
        EXPECT_TRUE(outcome.err.contains(c.said)) << said(outcome);
        EXPECT_EQ(server().served(folder + str("/a.htm")), "<p>a</p>\n");
        QFile log(servers->nginx.proxyLog());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().contains(QString(folder + str("/a.htm")).toUtf8()),
                  c.throughTheProxy);
    }
}
