// The one credentials source: remembered ones (the keyring, else the settings file) for the
// server they were given for, then ~/.netrc, then "ask"; remembering and forgetting; tested with a
// keyring that stands in for the real one, and once with the real one (keyringsession.sh).
#include "credentials/credentialssource.h"
#include "credentials/keyringstore.h"

#include "fakekeyring.h"
#include "keyringsession.h"
#include "tempdir.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using Origin = CredentialsSource::Origin;

// The server that remembered credentials and keyring entries in these tests belong to. OtherPort
// and OtherRealm below copy it with one field changed, so a different answer for them can come
// only from that field.
const CredentialKey Server{"https", "dav.example.org", 443, "Upload area"};

// Runs the event loop until `signal` comes with that request number; returns its arguments.
template <typename Signal, typename... Values>
std::tuple<Values...> waitFor(CredentialsSource &source, Signal signal, quint64 request,
                              std::tuple<Values...> result = {})
{
    // The request is already made when this body runs, because its number is an argument.
    // Connecting here is still early enough only because the source answers from the event loop
    // and not inside find(), remember() or forget(); AnswersComeFromTheEventLoop checks that for
    // find().
    QEventLoop loop;
    bool came = false;
    // Signals for other request numbers are ignored, since a search started earlier in the same
    // test may answer during this loop. The lambda writes to locals of this function, so the
    // connection has to be cut before returning.
    const auto connection = QObject::connect(&source, signal, [&](quint64 r, Values... values) {
        if (r == request) {
            result = {values...};
            came = true;
            loop.quit();
        }
    });
    // After 20 s the loop ends even without an answer. `came` is then still false, so the test
    // fails with a default result instead of hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    EXPECT_TRUE(came);
    return result;
}

CredentialsSource::Answer find(CredentialsSource &source, const CredentialKey &key)
{
    // The empty tuple tells waitFor which arguments the signal carries after the request number.
    // Values is deduced from it alone: left out, the pack would be empty and std::get<0> would not
    // compile.
    return std::get<0>(waitFor(source, &CredentialsSource::found, source.find(key),
                               std::tuple<CredentialsSource::Answer>{}));
}

// Puts a whole answer in one string, so that a single comparison checks origin, user and password.
// Empty parts stay visible: a question to the user with nobody suggested reads "the user :".
QString describe(const CredentialsSource::Answer &answer)
{
    return CredentialsSource::originName(answer.origin) + ' ' + answer.user + ':' + answer.password;
}

class CredentialsSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        netrc = dir.file(".netrc");
        // Connected once for the whole test, so notices of successive calls add up in the list and
        // a test can count them.
        QObject::connect(&source, &CredentialsSource::notice,
                         [this](const QString &line) { notices << line; });
    }
    // The mode is set after writing, whatever the umask gave the new file: a file that others can
    // read is refused, which would change the answer of a test that is about something else.
    void writeNetrc(const QByteArray &text, mode_t mode = 0600)
    {
        dir.write(".netrc", text);
        ::chmod(QFile::encodeName(netrc).constData(), mode);
    }

    TempDir dir;
    QString netrc;
    // Declared before `source`, which is given its address: members are destroyed in reverse
    // order, so the keyring outlives the source that points to it.
    FakeKeyring keyring;
    CredentialsSource source{&keyring};
    QStringList notices;
};

const CredentialKey OtherPort{"https", "dav.example.org", 8443, "Upload area"};
const CredentialKey OtherRealm{"https", "dav.example.org", 443, "Other area"};
// One row of the table: what the three places hold before a search, the key asked for, and the
// answer expected.
struct OrderCase
{
    const char *what;
    // False makes the keyring fail although `inKeyring` may hold a password, so the search has to
    // go on to the next place.
    bool keyringUp;
    QByteArray inKeyring; // alice's password for Server, or empty
    // No value means nothing is remembered at all. An entry with an empty password still counts:
    // its user picks the keyring entry and the ~/.netrc entry, and is suggested when the user must
    // be asked. Without a fourth member the password is reported as the settings file's.
    std::optional<CredentialsSource::Remembered> remembered;
    QByteArray netrcText;
    CredentialKey asked;
    QString answer;
};

// Two rules about realms meet here. A password already held in Remembered also answers for another
// realm of the same server: "read-at-start" is given for OtherRealm. A password that has yet to be
// read from the keyring is not: with only "from-keyring" stored for Server, OtherRealm ends at
// "the user alice:". Another port gets neither, so with OtherPort even alice's name is dropped and
// the default entry of ~/.netrc answers.
const OrderCase OrderCases[] = {
    {"the keyring first",
     true,
     "from-keyring",
     {{Server, "alice", "from-settings"}},
     "machine dav.example.org login nb password from-netrc",
     Server,
     "the keyring alice:from-keyring"},
    {"the settings file's password when the keyring has none",
     true,
     "",
     {{Server, "alice", "from-settings"}},
     "",
     Server,
     "the settings file alice:from-settings"},
    {"the settings file's password when there is no keyring",
     false,
     "from-keyring",
     {{Server, "alice", "from-settings"}},
     "",
     Server,
     "the settings file alice:from-settings"},
    {"~/.netrc when nothing is remembered", true, "", std::nullopt,
     "machine dav.example.org login nb password from-netrc", Server, "~/.netrc nb:from-netrc"},
    {"~/.netrc's entry of the remembered user",
     true,
     "",
     {{Server, "alice", ""}},
     "machine dav.example.org login nb password n\n"
     "machine dav.example.org login alice password alices-netrc",
     Server,
     "~/.netrc alice:alices-netrc"},
    {"remembered ones are not for another port",
     true,
     "from-keyring",
     {{Server, "alice", "from-settings"}},
     "default login any password from-default",
     OtherPort,
     "~/.netrc any:from-default"},
    {"a password the keyring gave at the start is named so in another realm",
     true,
     "from-keyring",
     {{Server, "alice", "read-at-start", Origin::Keyring}},
     "",
     OtherRealm,
     "the keyring alice:read-at-start"},
    {"and so is one typed earlier in the run",
     false,
     "",
     {{Server, "alice", "typed", Origin::ThisRun}},
     "",
     Server,
     "the Authentication dialog earlier in this run alice:typed"},
    {"the keyring's password is not for another realm",
     true,
     "from-keyring",
     {{Server, "alice", ""}},
     "",
     OtherRealm,
     "the user alice:"},
    {"ask, suggesting the remembered user",
     true,
     "",
     {{Server, "alice", ""}},
     "",
     Server,
     "the user alice:"},
    {"ask, suggesting ~/.netrc's login", true, "", std::nullopt, "machine dav.example.org login nb",
     Server, "the user nb:"},
    {"ask, suggesting nobody", true, "", {{OtherPort, "alice", "pw"}}, "", Server, "the user :"},
};

} // namespace

TEST_F(CredentialsSourceTest, AsksTheRememberedPlacesThenNetrcThenTheUser)
{
    // One source and one keyring serve all rows, so each row sets the keyring, the remembered
    // entry and the file anew, empty ones included. A row that left one out would be answered from
    // the row before it.
    for (const OrderCase &c : OrderCases) {
        SCOPED_TRACE(c.what);
        keyring.available = c.keyringUp;
        keyring.passwords.clear();
        // An empty password is not stored, so the keyring has no entry for alice, which is a
        // different case from an entry with an empty password.
        if (!c.inKeyring.isEmpty())
            keyring.passwords[FakeKeyring::slot(Server, "alice")] = c.inKeyring;
        source.setRemembered(c.remembered);
        writeNetrc(c.netrcText);
        source.setNetrcPath(netrc);
        EXPECT_EQ(describe(find(source, c.asked)), c.answer);
    }
}

TEST_F(CredentialsSourceTest, TheKeyringIsAskedOnlyForTheRememberedServerAndUser)
{
    source.setNetrcPath(netrc);
    source.setRemembered(CredentialsSource::Remembered{Server, "alice", ""});
    // The port is 443 here too, so the scheme alone makes this another server; the next search
    // differs in the host alone. The fake keyring's counter must still be 0 after both.
    find(source, {"http", "dav.example.org", 443, "Upload area"});
    find(source, {"https", "other.example.org", 443, "Upload area"});
    EXPECT_EQ(keyring.requests, 0);
    // Without a user there is no keyring entry to ask for, even though the server matches.
    source.setRemembered(CredentialsSource::Remembered{Server, "", "pw"});
    find(source, Server);
    EXPECT_EQ(keyring.requests, 0);
    source.setRemembered(CredentialsSource::Remembered{Server, "alice", ""});
    // Scheme and host are compared without regard to case, and the realm does not keep the keyring
    // from being asked. The counter therefore goes from 0 to 1 with this search.
    find(source, {"HTTPS", "DAV.example.org", 443, "another realm"});
    EXPECT_EQ(keyring.requests, 1);
}

TEST_F(CredentialsSourceTest, ANetrcOthersCanReadIsSaidAndNotUsed)
{
    // The password is a text that occurs nowhere else, so the last check can search the notices
    // for it: a notice may name the file but not quote what is in it.
    writeNetrc("machine dav.example.org login nb password netrc-secret-42\n", 0644);
    source.setNetrcPath(netrc);
    EXPECT_EQ(describe(find(source, Server)), "the user :"); // refused whole, its login too
    EXPECT_EQ(describe(find(source, Server)), "the user :");
    ASSERT_EQ(notices.size(), 2); // said at every search: it may have been mended meanwhile
    EXPECT_TRUE(notices[0].startsWith(netrc + " holds passwords and others can read it"));
    EXPECT_FALSE(notices.join('\n').contains("netrc-secret-42"));
}

TEST_F(CredentialsSourceTest, RemembersInTheKeyringOrSaysOnceThereIsNone)
{
    // Gives the flag of the `remembered` signal: true when the keyring took the password, false
    // when the caller has to keep it elsewhere.
    const auto remember = [this](const QByteArray &password) {
        return std::get<0>(waitFor(source, &CredentialsSource::remembered,
                                   source.remember(Server, "alice", password), std::tuple<bool>{}));
    };
    EXPECT_TRUE(remember("kept-1"));
    EXPECT_EQ(keyring.passwords[FakeKeyring::slot(Server, "alice")], "kept-1");
    EXPECT_TRUE(notices.isEmpty());

    keyring.available = false;
    EXPECT_FALSE(remember("kept-2"));
    EXPECT_FALSE(remember("kept-3"));
    // Comparing the whole list checks the text and the count together: the second refused password
    // must add no further notice.
    EXPECT_EQ(notices, QStringList{"No keyring: the password is kept in the settings file"});

    // "kept-1" was stored at the start, so the map is empty at the end only if forget() removed
    // it.
    keyring.available = true;
    waitFor(source, &CredentialsSource::forgotten, source.forget(Server, "alice"), std::tuple<>{});
    EXPECT_TRUE(keyring.passwords.empty());

    // A source may be made with no keyring at all. remember() must then still answer through the
    // signal, with false, or a caller waiting for it would never go on.
    CredentialsSource withoutKeyring(nullptr);
    EXPECT_FALSE(
        std::get<0>(waitFor(withoutKeyring, &CredentialsSource::remembered,
                            withoutKeyring.remember(Server, "alice", "pw"), std::tuple<bool>{})));
}

TEST_F(CredentialsSourceTest, AnswersComeFromTheEventLoop)
{
    source.setNetrcPath(netrc);
    bool answered = false;
    QObject::connect(&source, &CredentialsSource::found, [&] { answered = true; });
    // With nothing remembered this search has no keyring to wait for, while the second one asks
    // it. Neither may emit `found` before find() has returned, as the caller does not know the
    // request number until then.
    const quint64 first = source.find(Server);
    source.setRemembered(CredentialsSource::Remembered{Server, "alice", ""});
    const quint64 second = source.find(Server);
    // No event loop has run since the first search, so an answer seen here would have come from
    // inside a call.
    EXPECT_FALSE(answered);
    EXPECT_NE(first, second);
    find(source, Server);
    EXPECT_TRUE(answered);
}

TEST_F(CredentialsSourceTest, ASearchGoesOnWithWhatWasRememberedWhenItStarted)
{
    keyring.passwords[FakeKeyring::slot(Server, "alice")] = "in-keyring";
    source.setNetrcPath(netrc);
    source.setRemembered(CredentialsSource::Remembered{Server, "alice", ""});
    // This search is under way when the remembered entry is replaced and then cleared. It must
    // keep its own copy of alice's entry: read late, nothing would be remembered, and both
    // searches would end at "the user :".
    const quint64 viaKeyring = source.find(Server);
    source.setRemembered(CredentialsSource::Remembered{Server, "bob", "bobs"});
    const quint64 viaSettings = source.find(Server);
    source.setRemembered(std::nullopt);
    // Both answers may come in one turn of the event loop: each is kept as it comes.
    std::map<quint64, QString> answers;
    QObject::connect(&source, &CredentialsSource::found,
                     [&](quint64 request, const CredentialsSource::Answer &answer) {
                         answers[request] = describe(answer);
                     });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 20000));
    EXPECT_EQ(answers[viaKeyring], "the keyring alice:in-keyring");
    EXPECT_EQ(answers[viaSettings], "the settings file bob:bobs");
}

// Once with the real keyring: what one source remembers, the next start's source finds there.
TEST(CredentialsSourceWithTheKeyring, RemembersFindsAndForgets)
{
    // Comes before the first store, because this test writes to and deletes from whatever keyring
    // the session offers.
    ASSERT_TRUE(inPrivateKeyringSession())
        << "run through tests/support/keyringsession.sh, never against your own keyring";
    TempDir dir;
    // The password is left empty, so "real-keyring-pw-8" can reach the answer only through the
    // keyring.
    const CredentialsSource::Remembered remembered{Server, "alice", ""};
    {
        // The block destroys the first source and store before the second pair is made, so nothing
        // they held in memory can supply the password.
        KeyringStore keyring;
        CredentialsSource source(&keyring);
        EXPECT_TRUE(std::get<0>(waitFor(source, &CredentialsSource::remembered,
                                        source.remember(Server, "alice", "real-keyring-pw-8"),
                                        std::tuple<bool>{})));
    }
    KeyringStore keyring;
    CredentialsSource source(&keyring);
    source.setRemembered(remembered);
    // There is no such file, which keeps the ~/.netrc of whoever runs the test out of the answer.
    source.setNetrcPath(dir.file("none"));
    EXPECT_EQ(describe(find(source, Server)), "the keyring alice:real-keyring-pw-8");
    waitFor(source, &CredentialsSource::forgotten, source.forget(Server, "alice"), std::tuple<>{});
    // forget() removes the password but not the remembered entry, so alice is still suggested to
    // the user.
    EXPECT_EQ(describe(find(source, Server)), "the user alice:");
}
