// The transfer controller without a window, against loopback servers: what it signals for a
// transfer, its time-out and its credentials retry.
#include "transfer/credentialskeeper.h"
#include "transfer/transfercontroller.h"

#include "answeringserver.h"
#include "fakekeyring.h"
#include "peers.h"
#include "scriptedserver.h"
#include "tempdir.h"

#include "platform/net/weburl.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs a TransferController against small loopback servers and checks its signals, the log's
// lines, the requests that arrived and the saved file. A start returns at once; the answers and
// the credentials question come through the event loop, so the tests wait there until unlocked()
// or ended() holds. One controller serves all rounds of a test. A round that waits for unlocked()
// therefore clears `locks` first, and slots that capture a round's own variables are disconnected
// before the round ends.
const QByteArray Refusal =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";

// Refuses every request without credentials and serves "page" to one with them.
QByteArray guarded(const QByteArray &request)
{
    // Any Basic credentials will do here, right or wrong. Tests that care which ones were sent
    // look into server.requests.
    return request.contains("Authorization: Basic ") ? "HTTP/1.0 200 OK\r\n\r\npage" : Refusal;
}

class TransferControllerTest : public ::testing::Test
{
protected:
    // transfers is given settings and log, so both must be declared before it: members are made in
    // the order of their declaration, not of this list.
    TransferControllerTest()
        : settings(dir.file("sitelark.ini"))
        , log(nullptr)
        , transfers(settings, log)
    {
        QObject::connect(&transfers, &TransferController::lockChanged,
                         [this](bool locked) { locks.append(locked); });
        QObject::connect(&transfers, &TransferController::statusChanged,
                         [this](const QString &text) { status = text; });
    }
    void SetUp() override { TStarSock::setResolver(LocalOnlyResolver); }
    // The resolver is set on the class and not on one socket, so without this it would stay in
    // force for the tests that follow in the same program.
    void TearDown() override { TStarSock::setResolver({}); }

    void receive(const QByteArray &url)
    {
        transfers.start(false, ShortString(url), ShortString::fromQString(dir.file("x.htm")));
    }
    // Looks at the last change only. An empty list means that no lock has been signalled yet,
    // which is not the same as unlocked.
    bool unlocked() const { return !locks.isEmpty() && !locks.last(); }

    TempDir dir;
    SettingsStore settings;
    TransferLog log;
    TransferController transfers;
    QList<bool> locks;
    QString status;
};

} // namespace

TEST_F(TransferControllerTest, ReceiveLocksThenUnlocksWithTheResult)
{
    ScriptedServer server([](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n");
        c.send("HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\nhello");
    });
    receive(server.url("/x.htm"));
    // Checked without a wait: the lock and the first status are signalled inside start(), before
    // the event loop runs.
    EXPECT_EQ(locks, QList<bool>({true}));
    EXPECT_EQ(status, "Try to connect");
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked(); }, 10000));
    // The file gets a wait of its own because the unlocking can come before the page is saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dir.read("x.htm") == "hello"; }, 5000));
    EXPECT_TRUE(locks.first());
    EXPECT_EQ(status, "Operation successful  OK Code200") << "the log is hidden: it mirrors";
    EXPECT_EQ(log.lines().first(), "");
    EXPECT_TRUE(log.lines().contains("Try to connect"));
}

TEST_F(TransferControllerTest, SilenceEndsTheTransferButAnOpenQuestionDoesNot)
{
    // Keeps the connection open without an answer for 3 seconds, ten times the period set below,
    // so the end can only come from the time-out.
    ScriptedServer silent([](ScriptedConnection &c) { c.readFor(3000); });
    transfers.setTimeoutPeriod(300);
    receive(silent.url("/x.htm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked(); }, 5000));
    EXPECT_EQ(log.lastLine(), "No answer from the server for 300 ms: transfer ended");
    EXPECT_EQ(status, log.lastLine());

    // The user takes longer than the period to answer the credentials question.
    AnsweringServer server(guarded);
    settings.User = "alice";
    const QString timedOut = "No answer from the server for 300 ms: transfer ended";
    // Starts as true so that the test also fails if the question is never asked.
    bool overran = true;
    QObject::connect(&transfers, &TransferController::needsCredentials, [&] {
        // 600 ms is twice the period, so a time-out still running during the question would have
        // struck before this answer.
        QTimer::singleShot(600, [&] {
            // The first transfer logged the same line, so the check also relies on a new transfer
            // starting with a fresh log.
            overran = log.lines().contains(timedOut);
            settings.Passwd = "s3cret";
            transfers.credentialsAnswered(true);
        });
    });
    locks.clear();
    receive(server.url("/x.htm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dir.read("x.htm") == "page"; }, 10000));
    EXPECT_FALSE(overran) << "the time-out waits while the user is asked";
    EXPECT_FALSE(log.lines().contains(timedOut));
}

TEST_F(TransferControllerTest, RefusalIsRetriedWithTheCredentialsOrEndsOnCancel)
{
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "credentials given" : "cancelled");
        AnsweringServer server(guarded);
        settings.User = "alice";
        // The slot below leaves "s3cret" in the settings, so each round has to begin by emptying
        // the password again.
        settings.Passwd = "";
        QList<TransferCredentialsQuestion> questions;
        const auto asked = QObject::connect(&transfers, &TransferController::needsCredentials,
                                            [&](const TransferCredentialsQuestion &question) {
                                                questions << question;
                                                // Set even when the answer is Cancel: the second
                                                // round thus shows that a password lying in the
                                                // settings is not sent once the user has declined.
                                                settings.Passwd = "s3cret";
                                                transfers.credentialsAnswered(given);
                                            });
        locks.clear();
        receive(server.url("/x.htm"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked(); }, 10000));
        QTest::qWait(300); // a further request would follow within moments
        QObject::disconnect(asked);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions[0].promptSuffix, " for 127.0.0.1 /x.htm");
        EXPECT_EQ(questions[0].notice, "Realm: \"x\"");
        EXPECT_EQ(questions[0].server, WebUrl::originOf(server.url("/")));
        // With credentials there is the refused request and its retry; after Cancel there is the
        // refused one alone.
        ASSERT_EQ(server.requests.size(), given ? 2 : 1);
        EXPECT_FALSE(server.requests[0].contains("Authorization"));
        if (given) {
            // The code is "alice:s3cret" in Base64, the user name and the password joined by a
            // colon.
            EXPECT_TRUE(server.requests[1].contains("Authorization: Basic YWxpY2U6czNjcmV0\r\n"));
            EXPECT_EQ(transfers.authAttempts(), 1);
        } else {
            EXPECT_EQ(log.lastLine(), "Not access allowed ");
            EXPECT_EQ(status, log.lastLine());
        }
    }
}

// A known password answers the first refusal unasked only when it belongs to the server that
// refused; any other server is asked, and gets nothing unless the user answers.
TEST_F(TransferControllerTest, KnownPasswordGoesUnaskedOnlyToItsOwnServer)
{
    const struct
    {
        const char *name;
        QByteArray recorded; // PORT: the refusing server's port
    } cases[] = {
        {"its own server", "http://127.0.0.1:PORT"},
        {"another port", "http://127.0.0.1:1"},
        {"another scheme", "https://127.0.0.1:PORT"},
        {"no server recorded", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringServer server(guarded);
        const QByteArray origin = WebUrl::originOf(server.url("/"));
        const QByteArray port = QByteArray::number(WebUrl::parse(server.url("/"))->port);
        settings.User = "alice";
        settings.Passwd = "s3cret";
        // The server's port is known only once it is listening, so PORT is filled in here. A row
        // without PORT stays as it is.
        settings.Server = ShortString(QByteArray(c.recorded).replace("PORT", port));
        // Worked out from the comparison and not listed in the table. It holds for the first row
        // only, as the others differ in port or scheme or record nothing.
        const bool own = settings.Server.toByteArray() == origin;
        int questions = 0;
        const auto asked = QObject::connect(&transfers, &TransferController::needsCredentials,
                                            [&](const TransferCredentialsQuestion &question) {
                                                ++questions;
                                                EXPECT_EQ(question.server, origin);
                                                // Declines, so a server the password does not belong
                                                // to must see no second request.
                                                transfers.credentialsAnswered(false);
                                            });
        locks.clear();
        receive(server.url("/x.htm"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return unlocked() && !server.requests.isEmpty(); }, 10000));
        QTest::qWait(300);
        QObject::disconnect(asked);
        EXPECT_EQ(questions, own ? 0 : 1);
        ASSERT_EQ(server.requests.size(), own ? 2 : 1);
        EXPECT_FALSE(server.requests[0].contains("Authorization"));
        if (own) {
            EXPECT_TRUE(server.requests[1].contains("Authorization: Basic YWxpY2U6czNjcmV0\r\n"));
        }
    }
}

// Each question after credentials were refused says so, and names the server's realm.
TEST_F(TransferControllerTest, QuestionsAfterARefusalSaySo)
{
    AnsweringServer server([](const QByteArray &) { return Refusal; });
    settings.User = "alice";
    settings.Passwd = "";
    QStringList notices;
    QObject::connect(&transfers, &TransferController::needsCredentials,
                     [&](const TransferCredentialsQuestion &question) {
                         notices << question.notice;
                         settings.Passwd = "wrong";
                         transfers.credentialsAnswered(true);
                     });
    receive(server.url("/x.htm"));
    // Four requests are one without credentials and one for each of three answers. The fourth
    // refusal ends the transfer without another question, which leaves three notices.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 4 && unlocked(); }, 10000));
    const QString refused = "The server refused this user name or password\nRealm: \"x\"";
    // The first question follows a request that carried no credentials, so it names the realm
    // alone and speaks of no refusal.
    EXPECT_EQ(notices, QStringList({"Realm: \"x\"", refused, refused}));
}

// Progress comes as signals while a transfer runs: nothing moved before its body, never more
// than its length, and the whole length last, before the unlocking.
TEST_F(TransferControllerTest, ProgressIsSignalledUpToTheWholeLengthBeforeTheUnlocking)
{
    const QByteArray page(400'000, 'p');
    dir.write("up.htm", page);
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send" : "receive");
        ScriptedServer server(
            [&](ScriptedConnection &c) {
                const QByteArray head = c.readUntil("\r\n\r\n");
                if (sending) {
                    c.pause(400); // the body waits in a full socket meanwhile
                    // indexOf plus 4 is the head's length with its blank line, so the count covers
                    // the whole request: a head of 150 bytes makes it 400,150.
                    c.readCount(head.indexOf("\r\n\r\n") + 4 + page.size());
                    c.send("HTTP/1.0 201 Created\r\n\r\n");
                    return;
                }
                c.pause(300); // a tick before the body
                c.send("HTTP/1.0 200 OK\r\nContent-Length: 400000\r\n\r\n");
                // Four pieces of 100,000 bytes with pauses of 150 ms stretch the body out, so that
                // progress can be signalled while it is still under way.
                for (int i = 0; i < 4; ++i, c.pause(150))
                    c.send(page.mid(i * 100'000, 100'000));
            },
            16384);
        QList<QPair<qint64, qint64>> counts;
        const auto watch = QObject::connect(&transfers, &TransferController::progress,
                                            [&](qint64 done, qint64 total) {
                                                // Signals after the unlocking are left out, so
                                                // finding the whole length as the last entry proves
                                                // that it came before.
                                                if (!unlocked())
                                                    counts.append({done, total});
                                            });
        locks.clear();
        transfers.start(sending, ShortString(server.url("/up.htm")),
                        ShortString::fromQString(dir.file(sending ? "up.htm" : "down.htm")));
        // Being unlocked is not enough here: the same component carries the next round, so it has
        // to be idle as well.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return unlocked() && transfers.web()->State() == TransferState::Idle; }, 10000));
        QObject::disconnect(watch);
        ASSERT_GE(counts.size(), 2);
        if (!sending) {
            // A total of -1 means that the length is not known yet, as the server holds its head
            // back for the first 300 ms.
            EXPECT_EQ(counts.first(), (QPair<qint64, qint64>(0, -1))) << "nothing moved yet";
        }
        // While the total is -1 the limit becomes 0, so no bytes may be reported before the length
        // is known. After that the limit is the total itself.
        for (const auto &[done, total] : counts)
            EXPECT_LE(done, std::max<qint64>(total, 0));
        EXPECT_EQ(counts.last(), (QPair<qint64, qint64>(page.size(), page.size())));
    }
}

// The log leaves out the head's traces that its result says again (a plain success's code, the
// reason old servers give it), by what they are: a page that reads like one is shown.
TEST_F(TransferControllerTest, HeadTracesTheResultRestatesAreLeftOutByTheirKind)
{
    settings.Log = true;
    // The rows cross two rules. A 200 loses the trace of its code, and the reason "Document
    // follows" loses its own trace, even on a 404. The 404 keeps its code, since its result "URL
    // no found " does not give it.
    const struct
    {
        const char *name;
        QByteArray response;
        QStringList shown, hidden;
    } cases[] = {
        {"old server's success, a page that reads like its trace",
         "HTTP/1.0 200 Document follows\r\nContent-type: text/html\r\n\r\nError Code : 200",
         {"Content-type:  text/html", "Error Code : 200",
          "Operation successful  Document follows Code200"},
         {"Reason:  Document follows"}},
        {"another success's reason",
         "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
         {"Reason:  OK", "Operation successful  OK Code200"},
         {"Error Code : 200"}},
        {"a refusal's code",
         "HTTP/1.0 404 Document follows\r\nContent-Length: 0\r\n\r\n",
         {"Error Code : 404", "URL no found "},
         {"Reason:  Document follows"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](ScriptedConnection &connection) {
            connection.readUntil("\r\n\r\n");
            connection.send(c.response);
        });
        locks.clear();
        receive(server.url("/x.htm"));
        // The result comes with the server's close, after the unlocking "File Transfert Done".
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return unlocked() && transfers.web()->State() == TransferState::Idle; }, 10000));
        const QStringList lines = log.lines();
        // Exactly once matters for the first row, whose page reads "Error Code : 200" just like
        // the head's trace. Two would mean the trace was shown too, none that the page's line was
        // dropped for its wording.
        for (const QString &line : c.shown)
            EXPECT_EQ(lines.count(line), 1) << line.toStdString();
        for (const QString &line : c.hidden)
            EXPECT_FALSE(lines.contains(line)) << line.toStdString();
    }
}

// What a program without a window goes by: the transfer is over once unlocked with the component
// idle and no retry to come, and it succeeded when the server's last answer was a 2xx (a
// receive's page saved) with no failure after it. A receive's retry runs locked, as its own
// transfer with its Abort and time-out.
TEST_F(TransferControllerTest, TheEndAndTheOutcomeAreKnownAsTheServerAnswered)
{
    const struct
    {
        const char *name;
        QByteArray response;
        // Also false for the rows that are never asked. Only the last two rows, which have no
        // response of their own, reach the question.
        bool credentials; // asked for, and given
        bool succeeded;
        QByteArray saved; // x.htm afterwards
    } cases[] = {
        {"a page", "HTTP/1.0 200 OK\r\n\r\npage", false, true, "page"},
        {"an empty page", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, true, ""},
        {"no content", "HTTP/1.0 204 No Content\r\n\r\n", false, true, "before"},
        {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nno", false, false,
         "before"},
        {"cut short", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\npag", false, false, "before"},
        {"refused, then given", {}, true, true, "page"},
        {"refused, then cancelled", {}, false, false, "before"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Lets a failed transfer show that it left the old file alone. The 204 has to leave it
        // too, though it succeeds, while an empty page with a 200 replaces it with nothing.
        dir.write("x.htm", "before");
        AnsweringServer server([&](const QByteArray &request) {
            // A null response, written {} in the table, picks the server that asks for
            // credentials.
            return c.response.isNull() ? guarded(request) : c.response;
        });
        settings.User = "alice";
        settings.Passwd = "";
        bool lockedWhileRetried = false;
        const auto asked = QObject::connect(&transfers, &TransferController::needsCredentials,
                                            [&](const TransferCredentialsQuestion &) {
                                                settings.Passwd = "s3cret";
                                                // The refused request is over by now, but a retry
                                                // may still come, so the transfer must not count as
                                                // ended while the question is open.
                                                EXPECT_FALSE(transfers.ended());
                                                transfers.credentialsAnswered(c.credentials);
                                                // Read straight after the answer: with credentials
                                                // the retry is already running when
                                                // credentialsAnswered() returns, with Cancel nothing
                                                // is.
                                                lockedWhileRetried = transfers.running();
                                            });
        receive(server.url("/x.htm"));
        EXPECT_FALSE(transfers.ended());
        ASSERT_TRUE(QTest::qWaitFor([&] { return transfers.ended(); }, 10000));
        QObject::disconnect(asked);
        EXPECT_EQ(transfers.succeeded(), c.succeeded);
        EXPECT_EQ(dir.read("x.htm"), c.saved);
        // Rows without a question keep the initial false, which agrees with their `credentials`.
        EXPECT_EQ(lockedWhileRetried, c.credentials);
    }
}

// A stale nonce is sent again with the new one at once, unasked and uncounted, once: a second
// stale answer in a row counts as a refusal.
TEST_F(TransferControllerTest, AStaleNonceGoesAgainOnceUnaskedThenCounts)
{
    // n1 refused as stale (n2), n2 as stale (n3), n3 taken.
    AnsweringServer server([](const QByteArray &request) -> QByteArray {
        const auto challenge = [](const char *nonce, bool stale) {
            return QByteArray("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"d\"\r\n"
                              "WWW-Authenticate: Digest realm=\"d\", qop=\"auth\", nonce=\"") +
                   nonce + (stale ? "\", stale=true" : "\"") + "\r\nContent-Length: 0\r\n\r\n";
        };
        // Each request is judged by the nonce it carries: none gets n1, n1 gets n2, n2 gets n3,
        // and n3 gets the page. Only the first challenge is not marked as stale.
        if (request.contains("nonce=\"n3\""))
            return "HTTP/1.0 200 OK\r\n\r\npage";
        if (request.contains("nonce=\"n2\""))
            return challenge("n3", true);
        if (request.contains("nonce=\"n1\""))
            return challenge("n2", true);
        return challenge("n1", false);
    });
    settings.User = "alice";
    QStringList notices;
    QObject::connect(&transfers, &TransferController::needsCredentials,
                     [&](const TransferCredentialsQuestion &question) {
                         notices << question.notice;
                         settings.Passwd = "s3cret";
                         transfers.credentialsAnswered(true);
                     });
    receive(server.url("/x.htm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfers.ended(); }, 10000));
    EXPECT_TRUE(transfers.succeeded());
    EXPECT_EQ(notices,
              QStringList(
                  {"Realm: \"d\"", "The server refused this user name or password\nRealm: \"d\""}));
    // The path is: a bare request, the first question, n1 found stale, n2 sent unasked and found
    // stale again, the second question, then n3 accepted. That makes four requests but only two
    // attempts, as the unasked one is not counted.
    EXPECT_EQ(transfers.authAttempts(), 2);
    ASSERT_EQ(server.requests.size(), 4);
    // Request i carries nonce n<i>. The count nc is 00000001 each time because it starts again
    // with every new nonce, and MD5 is what Digest means when the challenge names no algorithm.
    for (int i = 1; i < 4; ++i) {
        const QByteArray &request = server.requests[i];
        EXPECT_TRUE(request.contains("Authorization: Digest username=\"alice\", realm=\"d\", "
                                     "uri=\"/x.htm\", algorithm=MD5, nonce=\"n" +
                                     QByteArray::number(i) + "\", nc=00000001, "))
            << request.constData();
        // The server offers Basic first and Digest second, so this shows that Digest is preferred
        // whatever the order.
        EXPECT_FALSE(request.contains("Basic"));
    }
}

namespace {

struct SourceCase
{
    const char *name;
    QByteArray netrc;
    bool inKeyring;
    QString line;                // the log's, when found
    // Empty means that what the source found was accepted without a question, so the test also
    // reads this as the sign of success.
    QList<QByteArray> suggested; // the questions' users, each answered with Cancel
};
// In the first row ~/.netrc holds a password the server would refuse, so success there proves that
// the keyring is used ahead of it. The last row's login is refused, and its name is then the one
// suggested.
const SourceCase SourceCases[] = {
    {"the keyring",
     "machine 127.0.0.1 login alice password other\n",
     true,
     "Credentials from the keyring",
     {}},
    {"~/.netrc",
     "machine 127.0.0.1 login alice password s3cret\n",
     false,
     "Credentials from ~/.netrc",
     {}},
    {"a login only", "machine 127.0.0.1 login alice\n", false, {}, {"alice"}},
    {"~/.netrc's refused",
     "machine 127.0.0.1 login bob password wrong\n",
     false,
     "Credentials from ~/.netrc",
     {"bob"}},
};

} // namespace

// The first refusal takes what the credentials source finds, and says where from; without
// anything found the question suggests ~/.netrc's login, and after a refusal the name refused.
TEST_F(TransferControllerTest, TheFirstRefusalTakesWhatTheSourceFinds)
{
    for (const auto &c : SourceCases) {
        SCOPED_TRACE(c.name);
        AnsweringServer server([](const QByteArray &request) {
            // Accepts alice with s3cret and nothing else, unlike guarded(), so a wrong password
            // from a source really is refused.
            return request.contains("Authorization: Basic YWxpY2U6czNjcmV0\r\n")
                       ? QByteArray("HTTP/1.0 200 OK\r\n\r\npage")
                       : Refusal;
        });
        FakeKeyring keyring;
        CredentialsSource source(&keyring);
        source.setNetrcPath(dir.write("netrc", c.netrc));
        QFile::setPermissions(dir.file("netrc"), QFile::ReadOwner | QFile::WriteOwner);
        // Empty unless the keyring is tested, so the names suggested in the other rows can only
        // come from ~/.netrc.
        settings.User = c.inKeyring ? "alice" : "";
        settings.Passwd = "";
        settings.Server = ShortString(WebUrl::originOf(server.url("/")));
        // The realm that Refusal names. The keyring entry below is stored under the same server
        // and realm, or the source would not find it.
        settings.Realm = "x";
        if (c.inKeyring)
            keyring.passwords[FakeKeyring::slot(
                *CredentialsKeeper::keyOf(settings.Server.toByteArray(), "x"), "alice")] = "s3cret";
        transfers.setCredentialsSource(&source);
        QList<QByteArray> suggested;
        const auto asked = QObject::connect(&transfers, &TransferController::needsCredentials,
                                            [&](const TransferCredentialsQuestion &question) {
                                                suggested << question.user;
                                                transfers.credentialsAnswered(false);
                                            });
        receive(server.url("/x.htm"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return transfers.ended(); }, 10000));
        QObject::disconnect(asked);
        // source and keyring end with this round while transfers lives on, so the pointer has to
        // be taken back first.
        transfers.setCredentialsSource(nullptr);
        EXPECT_EQ(transfers.succeeded(), c.suggested.isEmpty());
        // Joining the matches checks their number as well: none gives the empty text of the row
        // without a line, and two would show a '|'.
        EXPECT_EQ(log.lines().filter("Credentials from").join('|'), c.line);
        EXPECT_EQ(suggested, c.suggested);
        if (c.suggested.isEmpty()) {
            // value(1) gives empty bytes if there was no second request, so a missing retry fails
            // this check without reading past the list's end.
            EXPECT_TRUE(server.requests.value(1).contains("Basic YWxpY2U6czNjcmV0\r\n"));
        }
    }
}
