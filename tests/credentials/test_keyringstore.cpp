// The keyring store against a real GNOME Keyring of the test's own (keyringsession.sh): store,
// read back (also with secret-tool and from the next start), change, forget; and the sessions
// where no keyring can be used: no D-Bus, a locked collection, a bus that never answers.
#include "credentials/keyringstore.h"

#include "keyringsession.h"

#include <gtest/gtest.h>

namespace {

// probe() passes these same fields to the other process, with the user alice, so both processes
// work on one keyring item.
const CredentialKey Server{"https", "dav.example.org", 8443, "Upload area"};

// Every Qt message said while a test runs, to look for passwords in.
QByteArray messages;
// Qt takes a plain function as message handler, which cannot reach the fixture; the text is
// therefore gathered in a variable of the file. It is kept as UTF-8 so that TearDown() can search
// it for the bytes of a password.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages += text.toUtf8() + '\n';
}

// Notes the passwords given to store() and probe(), and checks after each test that none turned up
// in a Qt message. A new helper that handles a password should add it to m_passwords, or the check
// passes it by.
class KeyringStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here skips the test body but not TearDown(). m_previous is then still null,
        // and installing a null handler gives Qt its default one back.
        ASSERT_TRUE(inPrivateKeyringSession())
            << "run through tests/support/keyringsession.sh, never against your own keyring";
        // The variable outlives the fixture, so it would otherwise carry messages over from the
        // test before.
        messages.clear();
        m_previous = qInstallMessageHandler(keepMessage);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        for (const QByteArray &password : std::as_const(m_passwords))
            EXPECT_FALSE(messages.contains(password)) << messages.constData();
    }

    KeyringOutcome store(const CredentialKey &key, const QString &user, const QByteArray &password)
    {
        // Noted before the request is made, so messages said while storing are searched for it as
        // well.
        m_passwords << password;
        return waitForKeyring(m_store, m_store.storePassword(key, user, password));
    }
    KeyringOutcome read(const CredentialKey &key, const QString &user)
    {
        return waitForKeyring(m_store, m_store.readPassword(key, user));
    }
    KeyringOutcome remove(const CredentialKey &key, const QString &user)
    {
        return waitForKeyring(m_store, m_store.removePassword(key, user));
    }
    // The probe's result line, checked to hold none of the passwords given so far.
    QString probe(KeyringSession session, const QString &operation, const QByteArray &password,
                  const QStringList &extra = {})
    {
        // An empty password is left out because every byte array contains the empty one: the
        // checks would fail whatever was printed.
        if (!password.isEmpty())
            m_passwords << password;
        // The arguments follow the order the probe reads them in, with `extra` last as its
        // time-out. The password goes to its standard input, which keeps it off the command line.
        const ChildRun run = runInKeyringSession(
            session, QStringLiteral(SITELARK_KEYRING_PROBE),
            QStringList{operation, Server.scheme, Server.host, QString::number(Server.port),
                        Server.realm, QStringLiteral("alice")} +
                extra,
            password);
        // The probe also ends with 0 when the keyring fails or finds nothing, and says so in its
        // result line. It returns 2 when it got too few arguments.
        EXPECT_EQ(run.exitCode, 0) << run.output.constData();
        for (const QByteArray &known : std::as_const(m_passwords))
            EXPECT_FALSE(run.output.contains(known)) << run.output.constData();
        // Other lines in the output are passed over; 8 is the length of "result: ". Without such a
        // line the whole output is returned, so that the failing comparison shows what happened.
        for (const QByteArray &line : run.output.split('\n'))
            if (line.startsWith("result: "))
                return QString::fromUtf8(line.mid(8));
        return QString::fromUtf8(run.output);
    }

    KeyringStore m_store;
    QList<QByteArray> m_passwords;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST_F(KeyringStoreTest, StoresReadsBackChangesAndForgets)
{
    // The exact text matters because secretToolLookup() finds the item by it from outside. It is
    // put together from scheme, host, port and realm; the user is given separately.
    const QString service = KeyringStore::serviceName(Server);
    EXPECT_EQ(service, "sitelark https://dav.example.org:8443 Upload area");

    ASSERT_TRUE(store(Server, "alice", "first-pw-7f3a").done);
    KeyringOutcome found = read(Server, "alice");
    EXPECT_TRUE(found.done);
    EXPECT_EQ(found.password, "first-pw-7f3a");
    EXPECT_EQ(secretToolLookup(service, "alice"), "first-pw-7f3a");

    // Storing under the same service and user must replace the first password, not add a second
    // item beside it.
    ASSERT_TRUE(store(Server, "alice", "second-pw-91c2").done);
    EXPECT_EQ(read(Server, "alice").password, "second-pw-91c2");
    EXPECT_EQ(secretToolLookup(service, "alice"), "second-pw-91c2");

    EXPECT_TRUE(remove(Server, "alice").done);
    found = read(Server, "alice");
    // `done` is also not true when no answer came at all, so an answer is required before the
    // failure is looked at.
    ASSERT_TRUE(found.answered);
    EXPECT_FALSE(found.done);
    EXPECT_EQ(found.failure, Keyring::Failure::NotFound);
    EXPECT_EQ(secretToolLookup(service, "alice"), "");
    EXPECT_TRUE(remove(Server, "alice").done); // forgetting twice is no failure
}

TEST_F(KeyringStoreTest, KeepsOnePasswordPerSchemeHostPortRealmAndUser)
{
    // The first row is the base and the next five change one field of it each. The last two try
    // quotes and non-ASCII letters in realm and user, and a password that is not text: 3 bytes, 9
    // characters " latin-1 " and 1 byte make the 13 given, as the zero byte would otherwise end it
    // early.
    struct Case
    {
        CredentialKey key;
        QString user;
        QByteArray password;
    } cases[] = {
        {{"http", "h.example", 80, "r"}, "u", "pw-base"},
        {{"https", "h.example", 80, "r"}, "u", "pw-scheme"},
        {{"http", "g.example", 80, "r"}, "u", "pw-host"},
        {{"http", "h.example", 8080, "r"}, "u", "pw-port"},
        {{"http", "h.example", 80, "other realm"}, "u", "pw-realm"},
        {{"http", "h.example", 80, "r"}, "v", "pw-user"},
        {{"http", "h.example", 80, "r \"quoted\" é"}, "ü ser", "pw-\xc3\xa9-text"},
        {{"http", "h.example", 81, "r"}, "u", QByteArray("\xff\x00\x01 latin-1 \xe9", 13)},
    };
    // Everything is stored before anything is read. If the port were ignored, for example,
    // "pw-port" would replace "pw-base" and the first row would read back wrong.
    for (const Case &c : cases)
        ASSERT_TRUE(store(c.key, c.user, c.password).done);
    for (const Case &c : cases) {
        // Shown in hex, since one of the passwords holds a zero byte and bytes that are not UTF-8.
        SCOPED_TRACE(c.password.toHex().toStdString());
        const KeyringOutcome found = read(c.key, c.user);
        EXPECT_TRUE(found.done);
        EXPECT_EQ(found.password, c.password);
    }
    EXPECT_EQ(read({"http", "h.example", 82, "r"}, "u").failure, Keyring::Failure::NotFound);
}

TEST_F(KeyringStoreTest, AnswersComeFromTheEventLoopNeverFromTheCall)
{
    bool answered = false;
    // Both signals are watched because the test is about when the answer comes, not which one it
    // is.
    QObject::connect(&m_store, &Keyring::failed, [&] { answered = true; });
    QObject::connect(&m_store, &Keyring::done, [&] { answered = true; });
    const quint64 request = m_store.readPassword(Server, "nobody");
    EXPECT_FALSE(answered);
    EXPECT_TRUE(waitForKeyring(m_store, request).answered);
    EXPECT_TRUE(answered);
}

TEST_F(KeyringStoreTest, TheNextStartReadsWhatWasStored)
{
    ASSERT_TRUE(store(Server, "alice", "next-start-pw-55").done);
    EXPECT_EQ(probe(KeyringSession::Same, "read", "next-start-pw-55"), "found: same");
    // The other direction: what another process stores must be seen by m_store, which has been in
    // use since before the change.
    EXPECT_EQ(probe(KeyringSession::Same, "store", "from-the-probe-66"), "done");
    EXPECT_EQ(read(Server, "alice").password, "from-the-probe-66");
    EXPECT_EQ(probe(KeyringSession::Same, "remove", ""), "done");
    EXPECT_EQ(read(Server, "alice").failure, Keyring::Failure::NotFound);
}

TEST_F(KeyringStoreTest, WithoutDBusThereIsNoKeyring)
{
    // Only the beginning is compared; what follows it is the reason for the refusal.
    for (const char *operation : {"read", "store"})
        EXPECT_TRUE(probe(KeyringSession::NoBus, operation, "no-bus-pw-12")
                        .startsWith("no keyring: the keyring refused: "))
            << operation;
}

// What a locked collection holds cannot be read, and is not "not found": the caller must not
// take it for a password never stored.
TEST_F(KeyringStoreTest, ALockedCollectionIsNoKeyringNotNotFound)
{
    // The item has to exist first, or "not found" would be a correct answer in the locked session
    // and the test would prove nothing.
    ASSERT_TRUE(store(Server, "alice", "locked-away-pw-34").done);
    EXPECT_EQ(probe(KeyringSession::Locked, "read", "locked-away-pw-34"),
              "no keyring: the keyring is locked");
    EXPECT_EQ(probe(KeyringSession::Locked, "store", "locked-store-pw-78"),
              "no keyring: the keyring refused: Cannot create an item in a locked collection");
    // The old password is still there, so the refused store has not replaced it.
    EXPECT_EQ(read(Server, "alice").password, "locked-away-pw-34");
}

TEST_F(KeyringStoreTest, AKeyringThatNeverAnswersTimesOut)
{
    // "300" becomes the probe's time-out in milliseconds, which the message gives in seconds: 300
    // / 1000 = 0.3. The short time also keeps the test from waiting out the default.
    EXPECT_EQ(probe(KeyringSession::SilentBus, "read", "silent-pw-90", {"300"}),
              "no keyring: the keyring did not answer within 0.3 s");
}
