// The window's credentials and proxies against real servers: Digest on lighttpd and Apache for a
// receive and a send, a stale nonce, a wrong password asked again, ~/.netrc, the environment's
// proxy through tinyproxy, the settings file standing in for a keyring that is not there, and no
// password left in any log line, message or file.
#include "app/sitelarkdlg.h"
#include "credentialsanswerer.h"
#include "windowcontrols.h"

#include "modal.h"
#include "peers.h"
#include "tempdir.h"

#include "platform/net/starsock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class WindowCredentials : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TStarSock::setResolver(LocalOnlyResolver);
        peers = new Peers();
        lighttpd = new DavPeer(DavPeer::Kind::Lighttpd);
        apache = new DavPeer(DavPeer::Kind::Apache);
    }
    static void TearDownTestSuite()
    {
        delete peers;
        delete lighttpd;
        delete apache;
        TStarSock::setResolver({});
    }
    void SetUp() override
    {
        ASSERT_TRUE(peers->ok()) << peers->error().toStdString();
        ASSERT_TRUE(lighttpd->ok()) << lighttpd->error().toStdString();
        ASSERT_TRUE(apache->ok()) << apache->error().toStdString();
    }

    // A program folder, its settings file, and the window started on it, with its own
    // ~/.netrc and proxy variables: never the user's.
    void open(const QByteArray &ini = "[Main]\nLog=1\n",
              const QProcessEnvironment &environment = QProcessEnvironment())
    {
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", ini);
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->credentials().setNetrcPath(dir.file("netrc"));
        window->transfers().setEnvironment(environment);
        window->show();
        QTest::qWait(10);
    }
    // Sends `local` to `url`, or receives `url` into it, and waits until the transfer is over,
    // its credentials retries included; returns its log.
    QStringList run(bool sending, const QString &url, const QString &local, int timeoutMs = 30000)
    {
        const WindowControls ui = controls(*window);
        ui.TLocal->setText(local);
        ui.TUrl->setText(url);
        QTest::mouseClick(sending ? ui.SendURL : ui.ReceiveURL, Qt::LeftButton);
        const bool ended = QTest::qWaitFor([&] { return window->transfers().ended(); }, timeoutMs);
        window->log().flush();
        EXPECT_TRUE(ended) << lines().toStdString();
        return window->log().lines();
    }
    QString lines() const { return window->log().lines().join(" | "); }
    // A page nginx serves, "/private/" ones behind its Basic credentials.
    static void serve(const QString &path, const QByteArray &content = "<p>served</p>\n")
    {
        const QString file = peers->documentRoot() + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile page(file);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write(content);
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static inline Peers *peers = nullptr;
    static inline DavPeer *lighttpd = nullptr;
    static inline DavPeer *apache = nullptr;
    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;
};

QProcessEnvironment environmentOf(const QList<QPair<QString, QString>> &variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    return environment;
}

} // namespace

TEST_F(WindowCredentials, DigestAnswersAReceiveAndASendOnEitherServer)
{
    const struct
    {
        const char *name;
        DavPeer *const *peer;
        const char *area;
    } cases[] = {
        {"lighttpd, SHA-256", &lighttpd, "digest"},
        {"lighttpd, MD5", &lighttpd, "digest-md5"},
        {"lighttpd, both offered", &lighttpd, "digest-any"},
        {"Apache, MD5", &apache, "digest"},
    };
    int n = 0;
    for (const auto &c : cases) {
        for (const bool sending : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sending ? ", send" : ", receive"));
            const DavPeer &peer = **c.peer;
            const QString name = QStringLiteral("%1/page%2.htm").arg(c.area).arg(++n);
            const QByteArray page = "<p>page " + QByteArray::number(n) + "</p>\n";
            const QString local = dir.file(QStringLiteral("site/%1.htm").arg(n));
            if (sending)
                dir.write(QStringLiteral("site/%1.htm").arg(n), page);
            else
                ASSERT_TRUE(peer.plantFile(name, page));
            open();
            CredentialsAnswerer answer("alice", "s3cret");
            const QStringList log = run(sending, peer.baseUrl() + name, local);
            EXPECT_TRUE(window->transfers().succeeded()) << lines().toStdString();
            EXPECT_EQ(read(sending ? peer.documentRoot() + '/' + name : local), page);
            EXPECT_EQ(answer.notices, QStringList{"Realm: \"Digest area\""});
            EXPECT_EQ(window->authAttempts(), 1);
            // Refused once, then taken with the Digest answer (which Basic could not be).
            EXPECT_EQ(log.filter("Error Code : 401").size(), 1) << lines().toStdString();
        }
    }
}

// Apache's nonces there last a second; the user takes longer to answer.
// The proxy hands the servers the request's path (tinyproxy rewrites the whole URL): the answer
// names the path too, as curl's does, or the servers would find it for another page.
TEST_F(WindowCredentials, DigestThroughTheProxy)
{
    const QByteArray proxy = "[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" +
                             QByteArray::number(peers->proxyPort()) + "\n";
    for (DavPeer *peer : {lighttpd, apache}) {
        SCOPED_TRACE(DavPeer::name(peer->kind()).toStdString());
        ASSERT_TRUE(peer->plantFile("digest/proxied.htm", "<p>proxied</p>\n"));
        QFile::remove(dir.file("proxied.htm"));
        open("[Main]\nLog=1\n" + proxy);
        CredentialsAnswerer answer("alice", "s3cret");
        const QStringList log =
            run(false, peer->baseUrl() + "digest/proxied.htm", dir.file("proxied.htm"));
        EXPECT_EQ(dir.read("proxied.htm"), "<p>proxied</p>\n") << lines().toStdString();
        EXPECT_EQ(answer.prompts.size(), 1);
        EXPECT_TRUE(read(peers->proxyLog()).contains("/digest/proxied.htm"));
    }
}

TEST_F(WindowCredentials, AStaleNonceIsAnsweredOnceMoreWithoutAQuestion)
{
    ASSERT_TRUE(apache->plantFile("digest-stale/slow.htm", "<p>slow</p>\n"));
    open();
    CredentialsAnswerer answer("alice", "s3cret");
    answer.setDelay(2500);
    run(false, apache->baseUrl() + "digest-stale/slow.htm", dir.file("slow.htm"), 60000);
    EXPECT_TRUE(window->transfers().succeeded()) << lines().toStdString();
    EXPECT_EQ(dir.read("slow.htm"), "<p>slow</p>\n");
    EXPECT_EQ(answer.prompts.size(), 1);
    EXPECT_EQ(window->authAttempts(), 1) << "the stale nonce is not another try";
    const QString log = apache->accessLog();
    EXPECT_EQ(log.count("GET /digest-stale/slow.htm HTTP/1.0 401"), 2) << log.toStdString();
    EXPECT_EQ(log.count("GET /digest-stale/slow.htm HTTP/1.0 200"), 1) << log.toStdString();
}

TEST_F(WindowCredentials, AWrongPasswordIsAskedAgainWithTheRefusalSaid)
{
    ASSERT_TRUE(lighttpd->plantFile("digest/wrong.htm", "<p>at last</p>\n"));
    open();
    CredentialsAnswerer answer("alice", QStringList{"wr0ng-pass", "s3cret"});
    run(false, lighttpd->baseUrl() + "digest/wrong.htm", dir.file("wrong.htm"));
    EXPECT_EQ(dir.read("wrong.htm"), "<p>at last</p>\n") << lines().toStdString();
    EXPECT_EQ(
        answer.notices,
        QStringList({"Realm: \"Digest area\"",
                     "The server refused this user name or password\nRealm: \"Digest area\""}));
    EXPECT_EQ(answer.fields.value(1), "alice|wr0ng-pass") << "the refused ones, to mend";
    EXPECT_EQ(window->authAttempts(), 2);
}

TEST_F(WindowCredentials, NetrcAnswersTheFirstRefusalUnlessOthersCanReadIt)
{
    for (const mode_t mode : {0600, 0644}) {
        SCOPED_TRACE(mode);
        const QString netrc = dir.write("netrc", "machine 127.0.0.1 login alice password s3cret\n");
        ::chmod(QFile::encodeName(netrc).constData(), mode);
        QFile::remove(dir.file("netrc.htm"));
        serve("/private/netrc.htm");
        open();
        CredentialsAnswerer answer("nobody", "none", true);
        const QStringList log =
            run(false, peers->baseUrl() + "private/netrc.htm", dir.file("netrc.htm"));
        const bool used = mode == 0600;
        EXPECT_EQ(window->transfers().succeeded(), used) << lines().toStdString();
        EXPECT_EQ(log.contains("Credentials from ~/.netrc"), used) << lines().toStdString();
        EXPECT_EQ(answer.prompts.size(), used ? 0 : 1);
        EXPECT_EQ(log.filter("others can read it").size(), used ? 0 : 1) << lines().toStdString();
    }
}

TEST_F(WindowCredentials, TheEnvironmentsProxyWhenTheSettingsUseNone)
{
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(peers->proxyPort());
    const QByteArray settingsProxy =
        "[Proxy Configuration]\nUseProxy=1\nProxyHost=127.0.0.1\nPort=" +
        QByteArray::number(peers->proxyPort()) + "\n";
    const QString through =
        QStringLiteral("Through the proxy 127.0.0.1:%1 ").arg(peers->proxyPort());
    const struct
    {
        const char *name;
        QProcessEnvironment environment;
        QByteArray settings;
        bool proxied;
        QString line;
    } cases[] = {
        {"http_proxy",
         environmentOf({{"http_proxy", proxy}}),
         {},
         true,
         through + "(from http_proxy)"},
        {"all_proxy with a user",
         environmentOf(
             {{"all_proxy", "http://me:pa55@127.0.0.1:" + QString::number(peers->proxyPort())}}),
         {},
         true,
         through + "(from all_proxy); the user name and password in all_proxy are not used: no "
                   "credentials are sent to a proxy"},
        {"no_proxy names it",
         environmentOf({{"http_proxy", proxy}, {"no_proxy", "localhost,127.0.0.1"}}),
         {},
         false,
         "Straight to 127.0.0.1 (no_proxy names it)"},
        {"the settings win", environmentOf({{"http_proxy", "http://127.0.0.1:1"}}), settingsProxy,
         true, through + "(from the settings)"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = "/env/" + QByteArray::number(++n) + ".htm";
        serve(QString::fromLatin1(path));
        open("[Main]\nLog=1\n" + c.settings, c.environment);
        const QStringList log = run(false, peers->baseUrl() + path.mid(1), dir.file("env.htm"));
        EXPECT_TRUE(window->transfers().succeeded()) << lines().toStdString();
        EXPECT_TRUE(log.contains(c.line)) << lines().toStdString();
        EXPECT_FALSE(log.join('\n').contains("pa55"));
        EXPECT_EQ(read(peers->proxyLog()).contains(path), c.proxied);
        QFile::remove(dir.file("env.htm"));
    }
}

// A proxy the user named but this program cannot speak to: sending straight instead would go
// where the user meant it not to.
TEST_F(WindowCredentials, AnEnvironmentProxyThatCannotBeUsedSendsNothing)
{
    open("[Main]\nLog=0\n", environmentOf({{"http_proxy", "socks5://127.0.0.1:1080"}}));
    const QStringList log = run(false, peers->baseUrl() + "never.htm", dir.file("never.htm"));
    const QString refusal = "The proxy in http_proxy cannot be used: socks5:// proxies are not "
                            "supported, only http:// ones; nothing was sent";
    EXPECT_EQ(log.last(), refusal);
    EXPECT_EQ(controls(*window).Status->text(), refusal);
    EXPECT_TRUE(controls(*window).SendURL->isEnabled());
    EXPECT_FALSE(read(peers->nginxAccessLog()).contains("/never.htm"));
    EXPECT_FALSE(window->transfers().succeeded());
}

// No D-Bus here: the password remembered goes into the settings file, as it did before, and the
// log says so once in the run.
TEST_F(WindowCredentials, WithoutAKeyringTheSettingsFileKeepsThePasswordAndSaysSoOnce)
{
    serve("/private/kept.htm");
    open();
    CredentialsAnswerer answer("alice", "s3cret");
    answer.setRemember(true);
    const QStringList first =
        run(false, peers->baseUrl() + "private/kept.htm", dir.file("first.htm"));
    EXPECT_TRUE(window->transfers().succeeded()) << lines().toStdString();
    EXPECT_EQ(first.count(CredentialsSource::noKeyringNotice()), 1) << lines().toStdString();
    EXPECT_TRUE(
        dir.read("sitelark.ini")
            .contains("Passwd=" + PasswordCipher().EncipherPassword("s3cret").toByteArray()));
    // The next transfer takes the remembered password unasked, and nothing is said again.
    const QStringList second =
        run(false, peers->baseUrl() + "private/kept.htm", dir.file("second.htm"));
    EXPECT_TRUE(window->transfers().succeeded()) << lines().toStdString();
    EXPECT_EQ(answer.prompts.size(), 1);
    EXPECT_TRUE(second.contains("Credentials from the settings file")) << lines().toStdString();
    EXPECT_FALSE(second.contains(CredentialsSource::noKeyringNotice()));
}

namespace {

QStringList qtMessages;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    qtMessages << message;
}

// Every file under `folder`, hidden ones and those in hidden folders included, that holds one of
// `secrets`.
QStringList filesHolding(const QString &folder, const QList<QByteArray> &secrets)
{
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        for (const QByteArray &secret : secrets)
            if (bytes.contains(secret))
                holding << file.fileName();
    }
    return holding;
}

} // namespace

TEST_F(WindowCredentials, NoPasswordInAnyLogLineMessageOrFile)
{
    const QList<QByteArray> secrets = {"s3cret", "wr0ng-pass",
                                       QByteArray("alice:s3cret").toBase64(),
                                       QByteArray("alice:wr0ng-pass").toBase64()};
    serve("/private/basic.htm");
    qtMessages.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepMessage);
    open();
    QStringList shown;
    {
        CredentialsAnswerer answer("alice", QStringList{"wr0ng-pass", "s3cret"});
        answer.setRemember(true);
        shown << run(false, peers->baseUrl() + "private/basic.htm", dir.file("a/basic.htm"));
        dir.write("a/up.htm", "<p>up</p>\n");
        shown << run(true, lighttpd->baseUrl() + "digest/up.htm", dir.file("a/up.htm"));
    }
    CredentialsAnswerer cancel("alice", "s3cret", true);
    shown << run(false, apache->baseUrl() + "digest/none.htm", dir.file("a/none.htm"));
    window.reset(); // its last save
    qInstallMessageHandler(before);
    ASSERT_EQ(read(lighttpd->documentRoot() + "/digest/up.htm"), "<p>up</p>\n")
        << shown.join(" | ").toStdString();
    for (const QByteArray &secret : secrets) {
        EXPECT_FALSE(shown.join('\n').toUtf8().contains(secret)) << secret.constData();
        EXPECT_FALSE(qtMessages.join('\n').toUtf8().contains(secret)) << secret.constData();
    }
    EXPECT_EQ(filesHolding(dir.path(), secrets), QStringList());
    // The program's folder holds the settings file, the download's temporaries and the save's.
    EXPECT_EQ(filesHolding(qEnvironmentVariable("XDG_RUNTIME_DIR"), secrets), QStringList());
}
