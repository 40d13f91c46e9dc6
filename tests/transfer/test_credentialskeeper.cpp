// The settings' remembered credentials and the keyring kept in step: read at the start, an old
// file's password moved, a dialog's OK stored or forgotten, the file as the fallback; with a
// keyring in memory, and with the real one where no D-Bus is (as every test program has).
#include "transfer/credentialskeeper.h"

#include "fakekeyring.h"
#include "tempdir.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a CredentialsKeeper over a settings file in a temporary folder and compares three places:
// the settings in memory, the file's text and the keyring. load() writes a file and starts the
// keeper, while confirm() plays a dialog's OK. The keyring's answers come through the event loop,
// so settle() has to stand between an action and the checks on its result. The fixture collects
// the notices and carries out the saves the keeper asks for. The last test goes the same way by
// hand, with a KeyringStore in place of the fake.
const QByteArray Server = "https://dav.example.org:443";
// What `Server` and the realm "Upload area" come to as a key. The two constants must be changed
// together, as the tests store under one and look under the other.
const CredentialKey Key{"https", "dav.example.org", 443, "Upload area"};

class CredentialsKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&source, &CredentialsSource::notice,
                         [this](const QString &line) { notices << line; });
        QObject::connect(&keeper, &CredentialsKeeper::saveNeeded, [this] {
            ++saves;
            settings.SaveSettings();
        });
    }
    // A settings file remembering alice for the server, with or without its password.
    void load(const QByteArray &realm, const ShortString &password = {})
    {
        const QByteArray passwd =
            password.isEmpty() ? QByteArray() : cipher.EncipherPassword(password).toByteArray();
        // A null realm leaves the Realm line out, as in an old file, while an empty one would
        // still write "Realm=".
        dir.write("sitelark.ini", "[Authentification]\nUser=alice\nremember=1\nPasswd=" + passwd +
                                      "\nServer=" + Server + "\n" +
                                      (realm.isNull() ? QByteArray() : "Realm=" + realm + "\n"));
        settings.LoadSettings();
        keeper.start();
    }
    // The credentials dialog answered with OK, `realm` being the server's.
    void confirm(const QByteArray &user, const QByteArray &password, bool remember,
                 const std::optional<QString> &realm = QStringLiteral("Upload area"))
    {
        // The order matters: the keeper is called once while the settings still hold the old
        // credentials and once when they hold the new ones, and the save comes last, so that what
        // confirming() decides can show in the file.
        keeper.beforeDialog(realm);
        settings.User = ShortString(user);
        settings.Passwd = ShortString(password);
        settings.remember = remember;
        settings.Server = ShortString(Server);
        keeper.confirming();
        settings.SaveSettings();
    }
    QByteArray file() const { return dir.read("sitelark.ini"); }
    bool fileHoldsPassword(const ShortString &password) const
    {
        // Enciphers the password again and looks for the result, which relies on one password
        // giving the same text each time.
        return file().contains("Passwd=" + cipher.EncipherPassword(password).toByteArray());
    }
    // Gives empty bytes for a missing entry as well as for an empty password. The checks that
    // nothing at all is left look at keyring.passwords itself.
    QByteArray inKeyring(const QString &user, const CredentialKey &key = Key) const
    {
        const auto found = keyring.passwords.find(FakeKeyring::slot(key, user));
        return found == keyring.passwords.end() ? QByteArray() : found->second;
    }
    // Lets the keyring's answers come.
    static void settle() { QTest::qWait(50); }

    // The order of these members matters: settings needs the folder's path, source points to the
    // keyring, and keeper refers to settings and source. They are made from the top down and
    // destroyed from the bottom up.
    TempDir dir;
    PasswordCipher cipher;
    SettingsStore settings{dir.file("sitelark.ini")};
    FakeKeyring keyring;
    CredentialsSource source{&keyring};
    CredentialsKeeper keeper{settings, source};
    QStringList notices;
    // Counts only the saves asked for through saveNeeded. The one confirm() makes itself is not in
    // it, so 0 means that one was enough.
    int saves = 0;
};

} // namespace

TEST_F(CredentialsKeeperTest, ServersAndWhatTheSettingsRemember)
{
    EXPECT_EQ(CredentialsKeeper::keyOf("https://Dav.Example.org:443", "r"),
              (CredentialKey{"https", "dav.example.org", 443, "r"}));
    // Port 0 stands for the scheme's own port, 80 for http.
    EXPECT_EQ(CredentialsKeeper::keyOf("http://h:0", ""), (CredentialKey{"http", "h", 80, ""}));
    // None of these is a bare http or https origin: an empty text, another scheme, a path after
    // the port, and a missing host.
    for (const QByteArray server : {"", "ftp://h:21", "http://h:8080/path", "http://:80"})
        EXPECT_FALSE(CredentialsKeeper::keyOf(server, "")) << server.constData();

    settings.User = "alice";
    settings.Passwd = "s3cret";
    EXPECT_FALSE(CredentialsKeeper::remembered(settings)) << "bound to no server";
    settings.Server = ShortString(Server);
    settings.Realm = "Upload area";
    const auto remembered = CredentialsKeeper::remembered(settings);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->server, Key);
    EXPECT_EQ(remembered->user, "alice");
    EXPECT_EQ(remembered->password, "s3cret");

    // Where the store's password was read, which the log names.
    using Origin = CredentialsSource::Origin;
    const struct
    {
        const char *name;
        bool remember, inKeyring;
        // In these rows the length matters only while the keyring does not hold the password: 121
        // characters count as this run's without inKeyring and as the keyring's with it.
        qsizetype length;
        Origin origin;
    } origins[] = {
        {"the file's", true, false, 6, Origin::SettingsFile},
        {"read from the keyring", true, true, 6, Origin::Keyring},
        {"typed and not remembered", false, false, 6, Origin::ThisRun},
        {"too long to be kept in the file", true, false, 121, Origin::ThisRun},
        {"too long, kept by the keyring", true, true, 121, Origin::Keyring},
    };
    for (const auto &c : origins) {
        SCOPED_TRACE(c.name);
        settings.remember = c.remember;
        settings.passwordInKeyring = c.inKeyring;
        settings.Passwd = ShortString(QByteArray(c.length, 'p'));
        EXPECT_EQ(CredentialsKeeper::remembered(settings)->origin, c.origin);
    }
}

TEST_F(CredentialsKeeperTest, StartReadsTheKeyringsPasswordForTheRun)
{
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "in the keyring" : "nowhere");
        // Both rounds share one fixture, so the first round's entry has to go before the second
        // looks for nothing.
        keyring.passwords.clear();
        if (kept)
            keyring.passwords[FakeKeyring::slot(Key, "alice")] = "s3cret";
        load("Upload area");
        settle();
        EXPECT_EQ(settings.Passwd.toByteArray(), kept ? "s3cret" : "");
        EXPECT_EQ(settings.passwordInKeyring, kept);
        // The password is in memory by now, so this save is the one that could put it into the
        // file.
        settings.SaveSettings();
        EXPECT_FALSE(fileHoldsPassword("s3cret")) << file().constData();
        EXPECT_TRUE(notices.isEmpty());
    }
}

TEST_F(CredentialsKeeperTest, AnOldFilesPasswordMovesToTheKeyringAndLeavesTheFileAtItsNextSave)
{
    load(QByteArray(), "s3cret");
    EXPECT_EQ(settings.Passwd.toByteArray(), "s3cret") << "used as it is";
    settle();
    // The old file had no Realm line, so the entry stands under the empty realm and not under
    // Key's "Upload area".
    EXPECT_EQ(inKeyring("alice", {"https", "dav.example.org", 443, ""}), "s3cret");
    EXPECT_TRUE(fileHoldsPassword("s3cret")) << "until the next save";
    settings.SaveSettings();
    EXPECT_FALSE(file().contains("Passwd=M")) << file().constData();
    EXPECT_TRUE(file().contains("remember=1\n"));
    // A second store on the same file sees what the next run would: the user is still remembered,
    // the password is gone.
    SettingsStore next(dir.file("sitelark.ini"));
    next.LoadSettings();
    EXPECT_TRUE(next.Passwd.isEmpty());
    EXPECT_EQ(next.User.toByteArray(), "alice");

    // Where no keyring answers, it stays where it is.
    keyring.available = false;
    // Writes the file anew, password included, and starts the same keeper again, this time with no
    // keyring to move the password to.
    load(QByteArray(), "s3cret");
    settle();
    settings.SaveSettings();
    EXPECT_TRUE(fileHoldsPassword("s3cret"));
    EXPECT_EQ(notices, QStringList{CredentialsSource::noKeyringNotice()});
}

TEST_F(CredentialsKeeperTest, ADialogsOkStoresOrForgetsThePassword)
{
    const CredentialKey other{"https", "dav.example.org", 443, "Other"};
    load("Upload area");
    confirm("alice", "s3cret", true);
    settle();
    EXPECT_EQ(inKeyring("alice"), "s3cret");
    EXPECT_FALSE(fileHoldsPassword("s3cret")) << file().constData();
    EXPECT_TRUE(file().contains("Realm=Upload area\n")) << file().constData();
    EXPECT_EQ(settings.Passwd.toByteArray(), "s3cret") << "kept for the run";

    // One set of credentials: another user's replaces alice's, and the menu keeps the realm.
    confirm("bob", "b0b", true, std::nullopt);
    settle();
    EXPECT_EQ(inKeyring("alice"), "");
    // Looked up under Key, whose realm is "Upload area": finding bob here shows that std::nullopt
    // left the realm as it was.
    EXPECT_EQ(inKeyring("bob"), "b0b");
    confirm("bob", "b0b", true, QStringLiteral("Other"));
    settle();
    // User and password are the same as before and only the realm differs, yet the entry has to
    // move, not be doubled.
    EXPECT_EQ(inKeyring("bob"), "");
    EXPECT_EQ(inKeyring("bob", other), "b0b");

    // Not remembered, or remembered empty: nothing is left in the keyring or the file.
    confirm("bob", "again", false, QStringLiteral("Other"));
    settle();
    EXPECT_TRUE(keyring.passwords.empty());
    EXPECT_FALSE(file().contains("Passwd=M"));
    confirm("bob", "b0b", true, QStringLiteral("Other"));
    // Follows the OK above without a settle() between them, so the keyring must end up as the
    // later answer wants it, even if the earlier one is still being stored.
    confirm("bob", "", true, QStringLiteral("Other"));
    settle();
    EXPECT_TRUE(keyring.passwords.empty());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(CredentialsKeeperTest, WithoutAKeyringTheFileKeepsThePasswordAndSaysSoOnce)
{
    load("Upload area");
    // Taken away only after the start, so the keeper learns of it when it tries to store. By then
    // confirm() has saved a file without the password, which is why one more save is needed.
    keyring.available = false;
    confirm("alice", "s3cret", true);
    settle();
    EXPECT_EQ(saves, 1) << "saved again, with the password";
    EXPECT_TRUE(fileHoldsPassword("s3cret")) << file().constData();
    EXPECT_FALSE(settings.passwordInKeyring);
    // Known to be missing now: the next one goes straight to the file.
    confirm("alice", "n3w", true);
    settle();
    // Still 1: confirm()'s own save already wrote the new password, so the keeper had no need to
    // ask for another.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(fileHoldsPassword("n3w"));
    EXPECT_EQ(notices, QStringList{CredentialsSource::noKeyringNotice()});
}

// Every test program has a session bus that is not there: the desktop's keyring store then
// answers "no keyring" at once, as on a machine without D-Bus.
TEST(CredentialsKeeper, TheRealKeyringWithoutDBusFallsBackToTheFile)
{
    TempDir dir;
    SettingsStore settings(dir.file("sitelark.ini"));
    KeyringStore keyring;
    CredentialsSource source(&keyring);
    CredentialsKeeper keeper(settings, source);
    QStringList notices;
    QObject::connect(&source, &CredentialsSource::notice,
                     [&](const QString &line) { notices << line; });
    int saves = 0;
    QObject::connect(&keeper, &CredentialsKeeper::saveNeeded, [&] {
        ++saves;
        settings.SaveSettings();
    });
    // The first round finds out that there is no keyring and the second already knows it, so both
    // together make one extra save and one notice.
    for (const char *password : {"s3cret", "n3w"}) {
        keeper.beforeDialog(QStringLiteral("Upload area"));
        settings.User = "alice";
        settings.Passwd = password;
        settings.remember = true;
        settings.Server = ShortString(Server);
        keeper.confirming();
        settings.SaveSettings();
        // Waits for the notice, as the time a missing bus takes to fail is not fixed. In the
        // second round the notice is already there, so this returns at once and only the wait
        // below lets events run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 20000));
        QTest::qWait(50);
        EXPECT_TRUE(dir.read("sitelark.ini")
                        .contains(PasswordCipher().EncipherPassword(password).toByteArray()));
    }
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(notices, QStringList{CredentialsSource::noKeyringNotice()});
}
