// "sitelark get" and "sitelark put" run as a script runs them (no display, no terminal, HOME in a
// temporary folder) against nginx and tinyproxy: exit statuses, what is printed, the files' bytes.
#include "loopback.h"
#include "peerssuite.h"
#include "scriptedserver.h"
#include "sitelarkprogram.h"
#include "smallvolume.h"
#include "tempdir.h"

#include "settings/passwordcipher.h"

#include "platform/net/weburl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace {

using Outcome = SitelarkProgram::Outcome;

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray page(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i)
        bytes += char('a' + i % 26);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the program's run printed, for a failed expectation.
std::string said(const Outcome &outcome)
{
    return ("exit " + QByteArray::number(outcome.exitCode) + ", signal " +
            QByteArray::number(outcome.signal) + "\nstderr: " + outcome.err +
            "\nstdout: " + outcome.out)
        .toStdString();
}

template <bool Tls> class TransferCommandOf : public PeersSuiteOf<Tls>
{
protected:
    using PeersSuiteOf<Tls>::peers;

    static void SetUpTestSuite()
    {
        PeersSuiteOf<Tls>::SetUpTestSuite();
        program = new SitelarkProgram(str(SITELARK_PROGRAM));
    }
    static void TearDownTestSuite()
    {
        delete program;
        program = nullptr;
        PeersSuiteOf<Tls>::TearDownTestSuite();
    }
    void SetUp() override
    {
        PeersSuiteOf<Tls>::SetUp();
        ASSERT_TRUE(program->ok());
        QFile::remove(program->settingsPath());
    }

    Outcome run(const QStringList &arguments) const { return program->run(arguments); }
    QString url(const QString &path) const { return peers->baseUrl() + path; }
    void serve(const QString &path, const QByteArray &content) const
    {
        const QString file = peers->documentRoot() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }
    QByteArray served(const QString &path) const
    {
        QFile file(peers->documentRoot() + QLatin1Char('/') + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    // Credentials remembered in the settings file for `server` (a "scheme://host:port").
    void rememberCredentials(const QByteArray &password, const QByteArray &server) const
    {
        program->writeSettings(
            "[Authentification]\nUser=alice\nremember=1\nPasswd=" +
            PasswordCipher().EncipherPassword(ShortString(password)).toByteArray() +
            "\nServer=" + server + "\n");
    }
    QByteArray nginx() const { return WebUrl::originOf(peers->baseUrl().toUtf8()); }

    static inline SitelarkProgram *program = nullptr;
    TempDir local;
};

using TransferCommand = TransferCommandOf<false>;
using SecureTransferCommand = TransferCommandOf<true>;

} // namespace

// A page fetched whole replaces the local file, or makes it with its folders; an empty page
// makes an empty file. The success is said on standard error, and nothing else is printed.
TEST_F(TransferCommand, GetFetchesThePageIntoTheFile)
{
    const struct
    {
        const char *name, *path, *local;
        QByteArray content;
        const char *before; // the local file's bytes before, nullptr for none
    } cases[] = {
        {"a new file", "cli/new.htm", "new.htm", "<p>new</p>\n", nullptr},
        {"over an older file", "cli/old.htm", "old.htm", page(300000), "older and longer\n"},
        {"into folders not made yet", "cli/deep.htm", "a/b/deep.htm", "deep\n", nullptr},
        {"an empty page", "cli/empty.htm", "empty.htm", "", "not empty\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serve(str(c.path), c.content);
        if (c.before)
            local.write(str(c.local), c.before);
        const Outcome outcome = run({"get", url(str(c.path)), local.file(str(c.local))});
        EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
        EXPECT_EQ(local.read(str(c.local)), c.content);
        EXPECT_TRUE(outcome.err.startsWith("Operation successful ")) << said(outcome);
        EXPECT_EQ(outcome.out, "");
    }
}

// Whatever goes wrong, the local file keeps every byte it had and no other file is left beside
// it; the message is the window's, on standard error, and the status is 1.
TEST_F(TransferCommand, AFailedGetKeepsTheLocalFileAndSaysWhy)
{
    const RefusingPort refusing; // held, so that the servers below cannot be given its port
    const std::uint16_t refused = refusing.port();
    ScriptedServer cut([](ScriptedConnection &connection) {
        connection.readUntil("\r\n\r\n");
        connection.send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly half of it");
    });
    ScriptedServer broken([](ScriptedConnection &connection) {
        connection.readUntil("\r\n\r\n");
        connection.send("HTTP/1.0 500 Internal Server Error\r\n\r\n<p>error page</p>");
    });
    const struct
    {
        const char *name;
        QString url;
        const char *message;
    } cases[] = {
        {"no such page", url(str("cli/missing.htm")), "URL no found "},
        {"a refused port", QStringLiteral("http://127.0.0.1:%1/a.htm").arg(refused),
         "Socket Error : connection refused by 127.0.0.1:"},
        {"a body cut short", QString::fromUtf8(cut.url("/a.htm")),
         "Error is  occure during Reading "},
        {"a server error", QString::fromUtf8(broken.url("/a.htm")), "Server Internal Error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        local.write(str("page.htm"), "the local page\n");
        const Outcome outcome = run({"get", c.url, local.file(str("page.htm"))});
        EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
        EXPECT_TRUE(outcome.err.contains(c.message)) << said(outcome);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(local.read(str("page.htm")), "the local page\n");
        EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"page.htm"});
    }
}

TEST_F(TransferCommand, AGetIntoAFullDiskOrAReadOnlyFolderSaysSoAndKeepsTheFile)
{
    serve(str("cli/big.htm"), page(1 << 20));
    SmallVolume full(SmallVolume::Kind::Full, 256 * 1024);
    const QString kept = full.path() + QStringLiteral("/kept.htm");
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    Outcome outcome = run({"get", url(str("cli/big.htm")), kept});
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    EXPECT_TRUE(outcome.err.contains("Error during Writing File ")) << said(outcome);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept\n");

    SmallVolume readOnly(SmallVolume::Kind::ReadOnly);
    if (!readOnly.refusesWrites())
        GTEST_SKIP() << "no read-only folder can be made here";
    outcome = run({"get", url(str("cli/big.htm")), readOnly.path() + QStringLiteral("/a.htm")});
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    EXPECT_TRUE(outcome.err.startsWith("Error during openning File ")) << said(outcome);
    EXPECT_TRUE(outcome.err.contains(" cannot be written: ")) << said(outcome);
}

// A put says what the server did, a missing file is refused before anything is sent.
TEST_F(TransferCommand, PutSendsTheFileOrSaysWhyNot)
{
    const QString sent = local.write(str("sent.htm"), page(5000));
    local.mkdir(str("folder"));
    const struct
    {
        const char *name;
        QString file;
        int exitCode;
        const char *message;
    } cases[] = {
        {"a new page", sent, 0, "Created "},
        {"the page again", sent, 0, "No Content : the server replaced its copy of the page"},
        {"a missing file", local.file(str("missing.htm")), 1, " don't exist (So quit)"},
        {"a folder", local.file(str("folder")), 1, " don't exist (So quit)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run({"put", c.file, url(str("cli/sent.htm"))});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << said(outcome);
        EXPECT_TRUE(outcome.err.contains(c.message)) << said(outcome);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(served(str("cli/sent.htm")), page(5000));
}

// Names are refused rather than cut or sent with a line break, before anything is sent or made.
TEST_F(TransferCommand, NamesTheWindowRefusesAreRefusedBeforeAnythingIsSent)
{
    const QString longName = local.file(QString(250, QLatin1Char('n')) + QStringLiteral(".htm"));
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *message;
    } cases[] = {
        {"a URL over 255 bytes",
         {"get", url(QString(260, QLatin1Char('u'))), local.file("a")},
         "The URL is longer than 255 bytes: nothing was sent"},
        {"a local name over 255 bytes",
         {"get", url(str("a.htm")), longName},
         "The local name is longer than 255 bytes: nothing was sent"},
        {"a line break in the URL",
         {"put", local.write("b.htm", "b"), url(str("b\r\nX: y"))},
         "The URL holds a line break or another control character: nothing was sent"},
        {"another scheme", {"get", str("ftp://127.0.0.1/a.htm"), local.file("a")}, "Bad URL: "},
        {"a password in the URL",
         {"get", str("http://alice:s3cret@127.0.0.1/a"), local.file("a")},
         "Bad URL: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
        EXPECT_TRUE(outcome.err.startsWith(c.message)) << said(outcome);
        EXPECT_FALSE(outcome.err.contains("s3cret")) << "a password is never repeated";
    }
    EXPECT_FALSE(QFileInfo::exists(longName));
    EXPECT_FALSE(readFile(peers->nginxAccessLog()).contains(" /b")) << "nothing was sent";
}

// Credentials go unasked only to the server they were remembered for; without a terminal
// nothing is asked, and the refusal says why.
TEST_F(TransferCommand, AProtectedPageWithoutUsableCredentialsFailsWithTheReason)
{
    serve(str("private/p.htm"), "<p>private</p>\n");
    const QByteArray other = "http://127.0.0.1:1";
    const struct
    {
        const char *name;
        QByteArray password, server;
        int exitCode;
        const char *reason;
    } cases[] = {
        {"remembered for this server", "s3cret", nginx(), 0, "Operation successful "},
        {"none remembered", "", "", 1, "No user name and password are remembered for http://"},
        {"remembered for another server", "s3cret", other, 1,
         "No user name and password are remembered for http://"},
        {"a wrong one remembered", "wrong", nginx(), 1,
         "refused the user name and password remembered for it, and standard input is not a "
         "terminal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rememberCredentials(c.password, c.server);
        const QByteArray before = readFile(program->settingsPath());
        local.write(str("p.htm"), "mine\n");
        const Outcome outcome = run({"get", url(str("private/p.htm")), local.file(str("p.htm"))});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << said(outcome);
        EXPECT_TRUE(outcome.err.contains(c.reason)) << said(outcome);
        EXPECT_EQ(local.read(str("p.htm")), c.exitCode == 0 ? "<p>private</p>\n" : "mine\n");
        if (c.exitCode != 0) {
            EXPECT_TRUE(outcome.err.startsWith("Not access allowed \n")) << said(outcome);
        }
        EXPECT_FALSE(outcome.err.contains("s3cret") || outcome.out.contains("s3cret"));
        EXPECT_EQ(readFile(program->settingsPath()), before) << "never written";
    }
}

TEST_F(TransferCommand, CredentialsOfAnotherServerAreNeverSent)
{
    ScriptedServer refusing([](ScriptedConnection &connection) {
        connection.readUntil("\r\n\r\n");
        connection.send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                        "Content-Length: 0\r\n\r\n");
    });
    rememberCredentials("s3cret", nginx());
    const Outcome outcome =
        run({"get", QString::fromUtf8(refusing.url("/a.htm")), local.file(str("a.htm"))});
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    refusing.join();
    EXPECT_FALSE(refusing.received().contains("Authorization")) << refusing.received().data();
}

// The settings file is the window's: read for the proxy and the hosts reached without it, never
// written, and no file is made beside the program when there is none.
TEST_F(TransferCommand, TheWindowsProxySettingsAreUsedAndTheFileNeverWritten)
{
    serve(str("cli/proxied.htm"), "proxied\n");
    const QByteArray proxy = "[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" +
                             QByteArray::number(peers->proxyPort()) + "\n";
    const struct
    {
        const char *name;
        QByteArray settings;
        bool throughTheProxy;
    } cases[] = {
        {"the proxy", proxy, true},
        {"a host reached without it", proxy + "NoProxyFor=127.0.0.1\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        program->writeSettings(c.settings);
        const QByteArray logged = readFile(peers->proxyLog());
        const Outcome outcome =
            run({"get", url(str("cli/proxied.htm")), local.file(str("proxied.htm"))});
        EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
        EXPECT_EQ(local.read(str("proxied.htm")), "proxied\n");
        const QByteArray added = readFile(peers->proxyLog()).mid(logged.size());
        EXPECT_EQ(added.contains("/cli/proxied.htm"), c.throughTheProxy) << added.data();
        EXPECT_EQ(readFile(program->settingsPath()), c.settings);
    }
    QFile::remove(program->settingsPath());
    EXPECT_EQ(run({"get", url(str("cli/proxied.htm")), local.file(str("p2.htm"))}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(program->settingsPath()));
    EXPECT_EQ(QDir(program->home().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << "nothing made in the home folder";
}

// Without a proxy in the settings, the environment's is taken as curl takes it; the settings'
// wins. Either way standard error says which, and a proxy that cannot be used sends nothing.
TEST_F(TransferCommand, TheEnvironmentsProxyWhenTheSettingsUseNone)
{
    serve(str("cli/env.htm"), "env\n");
    const QString port = QString::number(peers->proxyPort());
    const QString through = "Through the proxy 127.0.0.1:" + port;
    const struct
    {
        const char *name;
        QList<QPair<QString, QString>> variables;
        QByteArray settings;
        int exitCode;
        bool throughTheProxy;
        QString said; // the first line on standard error
    } cases[] = {
        {"http_proxy",
         {{"http_proxy", "127.0.0.1:" + port}},
         {},
         0,
         true,
         through + " (from http_proxy)"},
        {"no_proxy names the host",
         {{"http_proxy", "127.0.0.1:" + port}, {"NO_PROXY", ".example.org, 127.0.0.1"}},
         {},
         0,
         false,
         "Straight to 127.0.0.1 (NO_PROXY names it)"},
        {"the settings' proxy wins",
         {{"http_proxy", "127.0.0.1:1"}},
         "[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" + port.toUtf8() + "\n",
         0,
         true,
         through + " (from the settings)"},
        {"a proxy that cannot be used",
         {{"all_proxy", "socks5h://127.0.0.1:" + port}},
         {},
         1,
         false,
         "The proxy in all_proxy cannot be used: socks5h:// proxies are not supported, only "
         "http:// ones; nothing was sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        program->writeSettings(c.settings);
        QProcessEnvironment variables;
        for (const auto &[name, value] : c.variables)
            variables.insert(name, value);
        const QByteArray logged = readFile(peers->proxyLog());
        QFile::remove(local.file(str("env.htm")));
        const Outcome outcome =
            program->run({"get", url(str("cli/env.htm")), local.file(str("env.htm"))}, variables);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << said(outcome);
        EXPECT_EQ(QString::fromUtf8(outcome.err).section('\n', 0, 0), c.said) << said(outcome);
        EXPECT_EQ(local.exists(str("env.htm")), c.exitCode == 0);
        const QByteArray added = readFile(peers->proxyLog()).mid(logged.size());
        EXPECT_EQ(added.contains("/cli/env.htm"), c.throughTheProxy) << added.data();
    }
}

// ~/.netrc answers a refusal when nothing is remembered for the server, unless others may read
// it; then the program says why it was not used, and that nobody could be asked.
TEST_F(TransferCommand, NetrcAnswersARefusalUnlessOthersCanReadIt)
{
    serve(str("private/netrc.htm"), "<p>netrc</p>\n");
    const QString netrc =
        program->home().write(str(".netrc"), "# the test's\nmachine 127.0.0.1\n"
                                             "  login alice\n  password \"s3cret\"\n");
    for (const QFile::Permissions mode :
         {QFile::ReadOwner | QFile::WriteOwner,
          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther}) {
        const bool private_ = !(mode & QFile::ReadOther);
        SCOPED_TRACE(private_ ? "private" : "readable by others");
        QFile::setPermissions(netrc, mode);
        QFile::remove(local.file(str("netrc.htm")));
        const Outcome outcome =
            run({"get", url(str("private/netrc.htm")), local.file(str("netrc.htm"))});
        EXPECT_EQ(outcome.exitCode, private_ ? 0 : 1) << said(outcome);
        EXPECT_EQ(local.read(str("netrc.htm")), private_ ? "<p>netrc</p>\n" : "");
        EXPECT_EQ(outcome.err.contains(netrc.toUtf8() + " holds passwords and others can read "
                                                        "it or it is not yours: not used"),
                  !private_)
            << said(outcome);
        EXPECT_FALSE(outcome.err.contains("s3cret") || outcome.out.contains("s3cret"));
    }
    QFile::remove(netrc);
}

// Ctrl+C (or a polite kill) ends the transfer cleanly: the local file keeps its bytes, and the
// program ends as the signal would have ended it, so a script running it stops too.
TEST_F(TransferCommand, AnInterruptedGetKeepsTheLocalFileAndEndsByTheSignal)
{
    std::atomic<bool> halfSent = false;
    ScriptedServer stalling([&](ScriptedConnection &connection) {
        connection.readUntil("\r\n\r\n");
        connection.send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + page(50000));
        halfSent = true;
        connection.readFor(10000); // until the client goes
    });
    const QString kept = local.write(str("kept.htm"), "kept\n");
    const Outcome outcome = program->runWhile(
        {"get", QString::fromUtf8(stalling.url("/a.htm")), kept}, [&](qint64 pid) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return halfSent.load(); }, 10000));
            QTest::qWait(200); // the half it sent has arrived
            ::kill(pid_t(pid), SIGINT);
        });
    EXPECT_EQ(outcome.signal, SIGINT) << said(outcome);
    EXPECT_EQ(local.read(str("kept.htm")), "kept\n");
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.htm"});
}

// https: the settings' CA file is trusted besides the system's store; without it the server's
// certificate is refused with the window's message.
TEST_F(SecureTransferCommand, TheSettingsCaFileIsTrustedForHttps)
{
    const QString secure = peers->secureUrl() + QStringLiteral("cli/secure.htm");
    serve(str("cli/secure.htm"), "secure\n");
    Outcome outcome = run({"get", secure, local.file(str("secure.htm"))});
    EXPECT_EQ(outcome.exitCode, 1) << said(outcome);
    EXPECT_TRUE(outcome.err.contains("Secure connection failed:")) << said(outcome);
    EXPECT_TRUE(outcome.err.contains("unknown issuer")) << said(outcome);
    EXPECT_FALSE(local.exists(str("secure.htm")));

    program->writeSettings("[TLS]\nCAFile=" + peers->caFile().toUtf8() + "\n");
    outcome = run({"get", secure, local.file(str("secure.htm"))});
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(local.read(str("secure.htm")), "secure\n");
}

// On a terminal the progress is one line rewritten in place, taken away before the last line.
TEST_F(TransferCommand, OnATerminalTheProgressIsOneLineRewritten)
{
    ScriptedServer slow([](ScriptedConnection &connection) {
        connection.readUntil("\r\n\r\n");
        QList<QByteArray> pieces{"HTTP/1.0 200 OK\r\nContent-Length: 40000\r\n\r\n"};
        for (int i = 0; i < 8; ++i)
            pieces << page(40000).mid(i * 5000, 5000);
        connection.sendPieces(pieces, 150);
    });
    const Outcome outcome = program->runOnTerminal(
        {"get", QString::fromUtf8(slow.url("/slow.htm")), local.file(str("slow.htm"))}, {}, true);
    EXPECT_EQ(outcome.exitCode, 0) << said(outcome);
    EXPECT_EQ(local.read(str("slow.htm")), page(40000));
    const QByteArray rewind = "\r\033[K";
    EXPECT_TRUE(outcome.terminal.contains(rewind + "Try to connect")) << outcome.terminal.data();
    EXPECT_TRUE(outcome.terminal.contains(" of 40.0 kB (")) << outcome.terminal.data();
    EXPECT_TRUE(outcome.terminal.contains(rewind + "Operation successful "));
    EXPECT_EQ(outcome.err, "") << "all of it on the terminal";
}
