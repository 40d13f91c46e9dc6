// The window and the command line with a real GNOME Keyring of the test's own
// (keyringsession.sh): a remembered password goes there and leaves the settings file, the next
// start and "sitelark get" take it from there unasked, an old file's password moves there, and
// a password no longer remembered leaves it.
#include "app/sitelarkdlg.h"
#include "credentialsanswerer.h"
#include "windowcontrols.h"

#include "keyringsession.h"
#include "peerssuite.h"
#include "sitelarkprogram.h"
#include "tempdir.h"

#include "credentials/keyringstore.h"
#include "transfer/credentialskeeper.h"

#include "platform/net/weburl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class WindowKeyring : public PeersSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inPrivateKeyringSession()) << "run under tests/support/keyringsession.sh";
        PeersSuite::SetUp();
        serve("/private/kept.htm");
    }
    void TearDown() override { window.reset(); }

    void open(const QByteArray &ini)
    {
        window.reset();
        dir.write("sitelark.hlp", "<html></html>");
        dir.write("sitelark.ini", ini);
        window = std::make_unique<TSitelarkDlg>(dir.file("sitelark"));
        window->credentials().setNetrcPath(dir.file("netrc"));
        window->transfers().setEnvironment(QProcessEnvironment());
        window->show();
        QTest::qWait(10);
    }
    // Receives the protected page into a new file and waits for the end of the transfer.
    QStringList receive()
    {
        QFile::remove(dir.file("kept.htm"));
        const WindowControls ui = controls(*window);
        ui.TLocal->setText(dir.file("kept.htm"));
        ui.TUrl->setText(peers->baseUrl() + "private/kept.htm");
        QTest::mouseClick(ui.ReceiveURL, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->transfers().ended(); }, 30000));
        window->log().flush();
        EXPECT_EQ(dir.read("kept.htm"), "<p>kept</p>\n") << lines().toStdString();
        return window->log().lines();
    }
    QString lines() const { return window->log().lines().join(" | "); }
    static void serve(const QString &path)
    {
        const QString file = peers->documentRoot() + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile page(file);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write("<p>kept</p>\n");
    }
    QByteArray server() const { return WebUrl::originOf(peers->baseUrl().toUtf8()); }
    // The keyring's item for alice, as secret-tool finds it.
    QByteArray inKeyring(const QString &realm) const
    {
        return secretToolLookup("sitelark " + QString::fromUtf8(server()) + ' ' + realm, "alice");
    }
    // The settings file's password, as stored (enciphered); empty when it keeps none.
    QByteArray storedPassword() const
    {
        for (const QByteArray &line : dir.read("sitelark.ini").split('\n'))
            if (line.startsWith("Passwd="))
                return line.mid(7);
        return {};
    }

    TempDir dir;
    std::unique_ptr<TSitelarkDlg> window;
};

} // namespace

TEST_F(WindowKeyring, ARememberedPasswordIsKeptThereAndTakenUnaskedAtTheNextStart)
{
    open("[Main]\nLog=1\n");
    {
        CredentialsAnswerer answer("alice", "s3cret");
        answer.setRemember(true);
        const QStringList log = receive();
        EXPECT_EQ(answer.prompts.size(), 1);
        EXPECT_FALSE(log.contains(CredentialsSource::noKeyringNotice())) << lines().toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return inKeyring("Upload area") == "s3cret"; }, 20000));
    EXPECT_EQ(storedPassword(), "");
    EXPECT_TRUE(dir.read("sitelark.ini").contains("Realm=Upload area\n"));
    window.reset();
    EXPECT_EQ(storedPassword(), "") << "nor at the last save";

    // The next start reads it back; nobody is asked.
    open(dir.read("sitelark.ini"));
    {
        CredentialsAnswerer none("nobody", "none", true);
        const QStringList log = receive();
        EXPECT_TRUE(log.contains("Credentials from the keyring")) << lines().toStdString();
        EXPECT_TRUE(none.prompts.isEmpty());
    }

    // No longer remembered: it leaves the keyring, and the file keeps none either.
    CredentialsAnswerer forget("alice", "s3cret");
    QTimer::singleShot(0, [&] { controls(*window).Authentifition1->trigger(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inKeyring("Upload area").isEmpty(); }, 20000));
    EXPECT_EQ(forget.fields, QStringList{"alice|s3cret"}) << "read from the keyring at the start";
    EXPECT_EQ(storedPassword(), "");
}

TEST_F(WindowKeyring, AnOldFilesPasswordMovesThereAtTheNextSave)
{
    const QByteArray stored = PasswordCipher().EncipherPassword("s3cret").toByteArray();
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nPasswd=" + stored +
         "\nServer=" + server() + "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return inKeyring("") == "s3cret"; }, 20000))
        << "the settings file named no realm";
    EXPECT_EQ(storedPassword(), stored) << "until the next save";
    CredentialsAnswerer none("nobody", "none", true);
    receive();
    EXPECT_TRUE(none.prompts.isEmpty());
    window.reset();
    EXPECT_EQ(storedPassword(), "");
    EXPECT_TRUE(dir.read("sitelark.ini").contains("remember=1\n"));
}

// Read at the start for the realm remembered, the keyring's password answers the server's other
// realm, and the log names the keyring, not the settings file.
TEST_F(WindowKeyring, APasswordReadAtTheStartIsSaidToComeFromTheKeyringInAnotherRealm)
{
    KeyringStore keyring;
    const CredentialKey key = *CredentialsKeeper::keyOf(server(), "Other area");
    ASSERT_TRUE(waitForKeyring(keyring, keyring.storePassword(key, "alice", "s3cret")).done);
    open("[Main]\nLog=1\n[Authentification]\nUser=alice\nremember=1\nServer=" + server() +
         "\nRealm=Other area\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->settings().passwordInKeyring; }, 20000));
    CredentialsAnswerer none("nobody", "none", true);
    const QStringList log = receive();
    EXPECT_TRUE(none.prompts.isEmpty());
    EXPECT_TRUE(log.contains("Credentials from the keyring")) << lines().toStdString();
}

// The command line reads the keyring too (and writes nothing).
TEST_F(WindowKeyring, TheCommandLineTakesTheKeyringsPassword)
{
    open("[Main]\nLog=1\n");
    {
        CredentialsAnswerer answer("alice", "s3cret");
        answer.setRemember(true);
        receive();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return inKeyring("Upload area") == "s3cret"; }, 20000));
    window.reset();
    SitelarkProgram program(QStringLiteral(SITELARK_PROGRAM));
    ASSERT_TRUE(program.ok());
    const QByteArray settings = dir.read("sitelark.ini");
    program.writeSettings(settings);
    const SitelarkProgram::Outcome outcome =
        program.run({"get", peers->baseUrl() + "private/kept.htm", dir.file("cli.htm")});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.constData();
    EXPECT_EQ(dir.read("cli.htm"), "<p>kept</p>\n");
    EXPECT_TRUE(outcome.err.startsWith("Operation successful ")) << outcome.err.constData();
    EXPECT_FALSE(outcome.err.contains("s3cret") || outcome.out.contains("s3cret"));
    QFile written(program.settingsPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), settings);
}
