// SendMail against a real aiosmtpd and against scripted servers for what no real server does.
#include "mailprobe.h"

#include "smtpscript.h"
#include "smtpsuite.h"

#include "loopback.h"

#include <QScopeGuard>

#include <atomic>
#include <functional>

namespace {

// The text a MessageAccepted report must carry, taken from the peer so that the tests hold no
// second copy of it.
const QString Accepted = SmtpPeer::acceptedReply();

class SendMailTest : public SmtpSuite
{
protected:
    // Sends and returns the one message that arrived.
    static SmtpPeer::Message deliver(MailProbe &mail)
    {
        // Only starts the send; the dialogue runs while waitForEnd() waits, so the probe must be
        // fully set up before deliver() is called.
        mail.setAction(TMailAction::Send_Mail);
        EXPECT_TRUE(mail.waitForEnd());
        // The outcome may be null when the wait ran out, so its text is compared only behind the
        // check below.
        const MailReport *end = mail.outcome();
        EXPECT_TRUE(end && end->info == MailInfo::MessageAccepted);
        if (end) {
            EXPECT_EQ(end->text, Accepted.toLatin1());
        }
        // Taking the messages also empties the peer's list. Tests that deliver several times in a
        // row rely on this to count one message per send.
        const QList<SmtpPeer::Message> messages = smtp->takeMessages();
        EXPECT_EQ(messages.size(), 1);
        // value(0) gives a default message when none arrived, so the caller's expectations fail
        // instead of the test crashing.
        return messages.value(0);
    }
};

// Lines as the protocol allows them: CR LF only, none over 998 bytes.
void expectWellFormed(const QByteArray &raw)
{
    EXPECT_TRUE(raw.endsWith("\r\n"));
    for (const QByteArray &line : raw.split('\n')) {
        // Splitting at LF leaves the CR on the line, so 998 bytes of text measure 999 here.
        EXPECT_LE(line.size(), 999) << line.left(40).toStdString();
        // One CR at the end belongs to the line end and is chopped off first; a CR left over
        // stands alone inside the line.
        EXPECT_FALSE(line.chopped(line.endsWith('\r') ? 1 : 0).contains('\r'));
    }
    // Equal counts mean that no LF stands without its CR, which the split above cannot show.
    EXPECT_EQ(raw.count('\n'), raw.count("\r\n"));
}

} // namespace

TEST_F(SendMailTest, MessageArrivesAsTypedAndReadsBackUnchanged)
{
    MailProbe mail;
    mail.address("localhost", smtp->port()); // through the lookup
    mail.setFROM_Name("Zoë Müller-Łukasz");
    // The subject mixes accents, a dash, Japanese and an equals sign, which has a meaning of its
    // own in encoded text. It must read back decoded to exactly this string.
    mail.setSubject("By SiteLark: Ça plante — 日本語 = crash");
    mail.ccList() = {"copy@example.org", "second@example.org"};
    // Lines that transport could alter: a lone dot that would end the data, leading dots, an empty
    // line, a tab and a trailing blank. The long one has 334 times 6 characters and 3 more, 2007
    // in all, so it cannot travel as one line of at most 998 and must come back joined.
    const QStringList lines = {QStringLiteral("First line"),
                               QStringLiteral("."),
                               QStringLiteral(".starts with a dot"),
                               QStringLiteral("..two dots"),
                               QString(),
                               QStringLiteral("tab\there = sign"),
                               QStringLiteral("naïve café ✓"),
                               QStringLiteral("word= ").repeated(334) + QStringLiteral("end"),
                               QStringLiteral("trailing blank "),
                               QStringLiteral("last")};
    mail.MailText() = lines;

    const SmtpPeer::Message message = deliver(mail);
    EXPECT_EQ(message.mailFrom, "reporter@example.org");
    // The envelope names the copies after the main recipient, in the order of the copy list; the
    // To and Cc fields below keep the two apart.
    EXPECT_EQ(message.rcptTos, QStringList({"developers@sitelark.example.org", "copy@example.org",
                                            "second@example.org"}));
    EXPECT_EQ(message.header("Subject"), QStringList{"By SiteLark: Ça plante — 日本語 = crash"});
    EXPECT_EQ(message.header("From"), QStringList{"Zoë Müller-Łukasz <reporter@example.org>"});
    EXPECT_EQ(message.header("To"), QStringList{"developers@sitelark.example.org"});
    EXPECT_EQ(message.header("Cc"), QStringList{"copy@example.org, second@example.org"});
    EXPECT_EQ(message.header("MIME-Version"), QStringList{"1.0"});
    EXPECT_EQ(message.header("Date").size(), 1);
    EXPECT_EQ(message.header("Message-ID").size(), 1);
    EXPECT_TRUE(message.raw.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
    // The expected body ends with a line end after the last line too, although the typed list has
    // none.
    EXPECT_EQ(message.body, lines.join('\n') + '\n');
    expectWellFormed(message.raw);

    EXPECT_TRUE(mail.reported(MailInfo::ServerConnected));
    EXPECT_EQ(mail.reports.front().info, MailInfo::TraceIn) << "the greeting comes first";
    // The connection report is searched for rather than taken by position, because trace reports
    // come before it.
    const auto connected = std::find_if(mail.reports.begin(), mail.reports.end(), [](auto &r) {
        return r.info == MailInfo::ServerConnected;
    });
    // The report carries the address that the lookup gave, not the name "localhost" that was set.
    EXPECT_EQ(connected->text, "127.0.0.1");
    // Only the verb and its blank are compared, since the host name that follows depends on the
    // machine.
    EXPECT_EQ(mail.commands().front().left(5), "EHLO ");
    // The message goes out after DATA but its lines are not recorded as commands, so DATA is still
    // the last one here.
    EXPECT_EQ(mail.commands().back(), "DATA");
}

// A server name that begins with a digit is looked up like any other name.
TEST_F(SendMailTest, ServerNameBeginningWithADigitIsLookedUp)
{
    // Knows one name and refuses the rest, so delivery succeeds only if "3com.test" reaches the
    // lookup whole, not parsed as a numeric address because of its 3. The address is returned in
    // network byte order, hence htonl.
    TStarSock::setResolver([](const std::string &host) -> std::optional<std::uint32_t> {
        if (host == "3com.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    // The resolver is set for the whole class, not for one object. The guard puts the suite's own
    // resolver back however the test is left, or later tests would fail to find their hosts.
    const auto restore = qScopeGuard([] { TStarSock::setResolver(LocalOnlyResolver); });
    MailProbe mail;
    mail.address("3com.test", smtp->port());
    EXPECT_EQ(deliver(mail).rcptTos, QStringList({"developers@sitelark.example.org"}));
}

TEST_F(SendMailTest, PlainMessageAndBareLineEnds)
{
    MailProbe mail;
    mail.address("127.0.0.1", smtp->port());
    // Quotes are special in a From field, so the name has to travel as a quoted string with a
    // backslash before each inner quote, as the expected header below shows.
    mail.setFROM_Name("Ann \"the tester\" Lee");
    mail.setSubject("By SiteLark: ");
    // Three list entries hold a bare CR, a bare LF and a CR LF. Each counts as one line end, so
    // the entries arrive as six lines; reading CR LF as two ends would add an empty line between
    // five and six.
    mail.MailText() = {QStringLiteral("one\rtwo"), QStringLiteral("three\nfour"),
                       QStringLiteral("five\r\nsix")};
    const SmtpPeer::Message message = deliver(mail);
    EXPECT_EQ(message.body, "one\ntwo\nthree\nfour\nfive\nsix\n");
    EXPECT_TRUE(message.raw.contains("\r\nSubject: By SiteLark: \r\n"));
    // Short lines in pure ASCII need no encoding, so the text is sent as it is, unlike the
    // quoted-printable used for foreign letters.
    EXPECT_TRUE(message.raw.contains("\r\nContent-Transfer-Encoding: 7bit\r\n"));
    EXPECT_EQ(message.header("From"),
              QStringList{R"("Ann \"the tester\" Lee" <reporter@example.org>)"});
    expectWellFormed(message.raw);
}

TEST_F(SendMailTest, HeaderFieldsCannotAddHeadersOrRecipients)
{
    // Each attempt changes one field of an otherwise valid message. The message must still be
    // delivered, with the line break made harmless, rather than be refused.
    const std::pair<const char *, std::function<void(MailProbe &)>> attempts[] = {
        {"subject CR LF",
         [](MailProbe &m) {
             m.setSubject("By SiteLark: hi\r\nBcc: x@example.org");
         }},
        {"subject LF",
         [](MailProbe &m) {
             m.setSubject("By SiteLark: hi\nBcc: x@example.org");
         }},
        {"subject CR",
         [](MailProbe &m) {
             // A bare CR is tried as well because some receivers take it for a line end. The
             // search for "\nBcc:" below would not find it; expectWellFormed() does.
             m.setSubject("By SiteLark: hi\rBcc: x@example.org");
         }},
        {"name CR LF",
         [](MailProbe &m) {
             m.setFROM_Name("Eve\r\nBcc: x@example.org");
         }},
        {"name LF, not ASCII",
         [](MailProbe &m) {
             // A name outside ASCII takes the path through header encoding, so its line break is
             // tested apart from the plain name's.
             m.setFROM_Name("Ève\nBcc: x@example.org");
         }},
        {"body ends the data", [](MailProbe &m) {
             // The lone dot would end the data early and make the next line a command. The last
             // entry hides the same ending inside one list item, so dots have to be doubled after
             // the item is split into lines.
             m.MailText() = {"text", ".", "RCPT TO:<x@example.org>", "\r\n.\r\nQUIT"};
         }}};
    for (const auto &[name, attempt] : attempts) {
        SCOPED_TRACE(name);
        MailProbe mail;
        mail.address("127.0.0.1", smtp->port());
        attempt(mail);
        const SmtpPeer::Message message = deliver(mail);
        // Exactly the one intended recipient shows that neither a header nor the body reached the
        // envelope.
        EXPECT_EQ(message.rcptTos, QStringList{"developers@sitelark.example.org"});
        EXPECT_TRUE(message.header("Bcc").isEmpty());
        // The raw bytes are searched too, so the check does not depend on how the peer parses
        // headers.
        EXPECT_FALSE(message.raw.contains("\nBcc:"));
        expectWellFormed(message.raw);
    }
}

TEST_F(SendMailTest, RefusalsAndFailuresAreReported)
{
    struct Case
    {
        const char *name;
        // Applied after address() has set up a working server, so the change is the single reason
        // for the failure.
        std::function<void(MailProbe &)> change;
        MailInfo expected;
        QByteArray text; // contained in the report's text
    };
    // Lives as long as the cases, because the "closed port" case captures it by reference.
    const RefusingPort refusing;
    // Texts that begin with a blank check that too: the dialog appends the text directly to a
    // phrase such as "Bad Adress". The sender with a command is reported with its CR LF removed,
    // so the report stays on one line.
    const Case cases[] = {
        {"refused recipient", [](MailProbe &m) { m.setTO_Address("refused@example.org"); },
         MailInfo::MailDestinationError, " refused@example.org: 550 5.1.1 Recipient refused"},
        {"refused copy", [](MailProbe &m) { m.ccList() = {"refused-copy@example.org"}; },
         MailInfo::MailDestinationError, "refused-copy@example.org"},
        {"refused sender", [](MailProbe &m) { m.setFROM_Address("refused@example.org"); },
         MailInfo::MailOriginError, " 550 5.1.0 Sender refused"},
        {"closed port", [&](MailProbe &m) { m.setSMTP_Port(refusing.port()); },
         MailInfo::SocketError, " 127.0.0.1"},
        {"unknown host", [](MailProbe &m) { m.setSMTP_Server("mail.invalid"); },
         MailInfo::InvalidServer, " mail.invalid"},
        {"recipient not an address", [](MailProbe &m) { m.setTO_Address("two words@x.org"); },
         MailInfo::BadAddress, " two words@x.org"},
        {"sender with a command",
         [](MailProbe &m) { m.setFROM_Address("me@example.org\r\nRCPT TO:<x@example.org>"); },
         MailInfo::BadAddress, " me@example.orgRCPT TO:<x@example.org>"},
        {"copy without a domain", [](MailProbe &m) { m.ccList() = {"me@"}; }, MailInfo::BadAddress,
         " me@"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MailProbe mail;
        mail.address("127.0.0.1", smtp->port());
        c.change(mail);
        mail.setAction(TMailAction::Send_Mail);
        // An ASSERT, because the lines below dereference the outcome.
        ASSERT_TRUE(mail.waitForEnd());
        EXPECT_EQ(int(mail.outcome()->info), int(c.expected));
        EXPECT_TRUE(mail.outcome()->text.contains(c.text)) << mail.outcome()->text.toStdString();
        EXPECT_FALSE(mail.sending());
        // Gives a message sent by mistake the time to arrive before the peer is found empty.
        QTest::qWait(50);
        EXPECT_TRUE(smtp->takeMessages().isEmpty());
    }
}

TEST_F(SendMailTest, EmptyServerSenderOrRecipientRefusesWithoutAReport)
{
    const std::function<void(MailProbe &)> empties[] = {
        [](MailProbe &m) { m.setSMTP_Server(""); },
        [](MailProbe &m) { m.setFROM_Address(""); },
        [](MailProbe &m) { m.setTO_Address(""); },
    };
    for (const auto &empty : empties) {
        MailProbe mail;
        mail.address("127.0.0.1", smtp->port());
        empty(mail);
        // There is no end to wait for here: the send is refused at once, which sending() shows.
        // The wait that follows is there to catch a report that comes late.
        mail.setAction(TMailAction::Send_Mail);
        EXPECT_FALSE(mail.sending());
        QTest::qWait(100);
        EXPECT_TRUE(mail.reports.empty());
    }
    EXPECT_TRUE(smtp->takeMessages().isEmpty());
}

TEST_F(SendMailTest, SecondCommandWhileSendingIsAlreadyBusyThenTheNextSendGoes)
{
    MailProbe mail;
    mail.address("127.0.0.1", smtp->port());
    mail.setAction(TMailAction::Send_Mail);
    // No event is processed between the two calls, so the second one meets a send that has just
    // begun.
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(mail.waitForEnd());
    // The refusal of the second command is what ends the wait, while the first send is still
    // running. Available then marks the end of that send, whose message must arrive once and
    // unharmed.
    EXPECT_EQ(mail.outcome()->info, MailInfo::AlreadyBusy);
    EXPECT_EQ(mail.outcome()->text, "127.0.0.1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mail.reported(MailInfo::Available); }));
    EXPECT_TRUE(mail.reported(MailInfo::MessageAccepted));
    EXPECT_EQ(smtp->takeMessages().size(), 1);

    // Old reports are dropped, or deliver() would take the AlreadyBusy above for the outcome of
    // the new send.
    mail.reports.clear();
    mail.setSubject("By SiteLark: again");
    const SmtpPeer::Message again = deliver(mail);
    EXPECT_EQ(again.header("Subject"), QStringList{"By SiteLark: again"});
}

namespace {

// The server's side of a whole dialogue up to the message.
void fullDialogue(ScriptedConnection &c, const QByteArray &ehloReply = "250 hello\r\n")
{
    answerUpToData(c, ehloReply);
    // The 354 lets the client start on the message. Reading it and answering it are left to the
    // calling script, which decides how that goes wrong.
    c.send("354 go ahead\r\n");
}

} // namespace

namespace {

// A server's misbehaviour and the report that ends the send.
struct ServerCase
{
    const char *name;
    // When the script returns, the connection is closed. A case about silence must therefore wait
    // for the client, or it would test a disconnect instead.
    ScriptedServer::Script script;
    MailInfo expected;
    QByteArray text;
};

// 606 bytes with its line end, past the 512 that SMTP allows for a reply line. It stands at
// namespace scope so that a script without captures can use it.
const QByteArray LongReplyLine = "250-" + QByteArray(600, 'x') + "\r\n";

const ServerCase ServerCases[] = {
    {"silent at the greeting", waitForClose, MailInfo::TimeOutError, " 127.0.0.1"},
    {"silent after EHLO",
     [](ScriptedConnection &c) {
         c.send("220 hi\r\n");
         waitForClose(c);
     },
     MailInfo::TimeOutError, " 127.0.0.1"},
    {"silent after the message",
     [](ScriptedConnection &c) {
         fullDialogue(c);
         waitForClose(c);
     },
     MailInfo::TimeOutError, ""},
    {"closes after the greeting",
     [](ScriptedConnection &c) {
         c.send("220 hi\r\n");
         // The client's EHLO is read before the script ends, because closing a socket with unread
         // bytes can send a reset, which is the next case and a different report.
         c.readUntil("\r\n");
     },
     MailInfo::PrematureDisconnect, " 127.0.0.1"},
    {"resets the connection",
     [](ScriptedConnection &c) {
         c.send("220 hi\r\n");
         c.readUntil("\r\n");
         // An abortive close: the client's read fails with an error instead of finding the end of
         // the stream, hence ReadError and not PrematureDisconnect.
         c.reset();
     },
     MailInfo::ReadError, " 127.0.0.1"},
    {"closes in the message",
     [](ScriptedConnection &c) {
         fullDialogue(c);
         // Takes in some of the message first, so that the connection ends while the client is
         // past DATA.
         c.readFor(20);
     },
     MailInfo::PrematureDisconnect, ""},
    {"malformed reply",
     [](ScriptedConnection &c) {
         c.send("220 hi\r\n");
         c.readUntil("\r\n");
         c.send("hello there\r\n");
         waitForClose(c);
     },
     MailInfo::ProtocolError, " hello there"},
    {"reply line too long",
     [](ScriptedConnection &c) {
         c.send("220 hi\r\n");
         c.readUntil("\r\n");
         c.send(LongReplyLine);
         waitForClose(c);
     },
     MailInfo::ProtocolError, "250-xxx"},
    {"line without an end",
     [](ScriptedConnection &c) {
         // Since no line end follows, the client has to give up on the length alone. One that
         // waited for CR LF would end with TimeOutError instead.
         c.send("220 " + QByteArray(600, 'y'));
         waitForClose(c);
     },
     MailInfo::ProtocolError, "220 yyy"},
    {"unexpected code",
     [](ScriptedConnection &c) {
         c.send("220 hi\r\n");
         c.readUntil("\r\n");
         c.send("250 hello\r\n");
         c.readUntil("MAIL FROM");
         // 354 is a valid code but belongs to DATA. In answer to MAIL FROM it is neither
         // acceptance nor refusal, and the client still takes its leave with QUIT.
         c.send("354 what\r\n");
         c.readUntil("QUIT");
     },
     MailInfo::ProtocolError, " 354 what"},
    {"not in service",
     [](ScriptedConnection &c) {
         // 421 announces that the server is closing, so it has its own report and the script
         // expects no QUIT.
         c.send("421 closing down\r\n");
         waitForClose(c);
     },
     MailInfo::ServerDisconnected, "421 closing down"},
    {"no mail service",
     [](ScriptedConnection &c) {
         // The same 554 means different things by its place: at the greeting there is no mail
         // service, after the message (next case) it is a ProtocolError.
         c.send("554 no SMTP here\r\n");
         c.readUntil("QUIT");
         c.send("221 bye\r\n");
     },
     MailInfo::NoMailServer, " 554 no SMTP here"},
    {"message refused",
     [](ScriptedConnection &c) {
         fullDialogue(c);
         c.readUntil("\r\n.\r\n");
         c.send("554 5.7.1 spam\r\n");
         c.readUntil("QUIT");
         c.send("221 bye\r\n");
     },
     MailInfo::ProtocolError, " 554 5.7.1 spam"},
    {"EHLO unknown, HELO then",
     [](ScriptedConnection &c) {
         // The 502 makes answerUpToData() wait for HELO before it goes on, so the dialogue gets
         // further only if the client falls back.
         fullDialogue(c, "502 what?\r\n");
         c.readUntil("\r\n.\r\n");
         c.send("250 queued\r\n");
         c.readUntil("QUIT");
         c.send("221 bye\r\n");
     },
     MailInfo::MessageAccepted, "250 queued"},
    {"multi-line replies",
     [](ScriptedConnection &c) {
         // A hyphen after the code announces more lines, a blank marks the last. A client that
         // took the first line for the whole reply would be one reply ahead from here on. The
         // outcome carries the last line, "250 as 42".
         c.send("220-first\r\n220 second\r\n");
         c.readUntil("\r\n");
         c.send("250-hello\r\n250-8BITMIME\r\n250 SIZE 1000\r\n");
         c.readUntil("MAIL FROM");
         c.send("250 ok\r\n");
         c.readUntil("RCPT TO");
         c.send("250 ok\r\n");
         c.readUntil("DATA\r\n");
         c.send("354 go\r\n");
         c.readUntil("\r\n.\r\n");
         c.send("250-accepted\r\n250 as 42\r\n");
         c.readUntil("QUIT");
     },
     MailInfo::MessageAccepted, "250 as 42"},
};

} // namespace

TEST_F(SendMailTest, WhatNoRealServerDoesOnPurpose)
{
    for (const ServerCase &c : ServerCases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        MailProbe mail;
        mail.address("127.0.0.1", server.port());
        // Short, so that the silent servers end quickly; the other cases are answered well before
        // it.
        mail.setTimeoutMs(400);
        mail.setAction(TMailAction::Send_Mail);
        ASSERT_TRUE(mail.waitForEnd());
        EXPECT_EQ(int(mail.outcome()->info), int(c.expected)) << mail.outcome()->text.toStdString();
        EXPECT_TRUE(mail.outcome()->text.contains(c.text)) << mail.outcome()->text.toStdString();
        // Holds for the 600-byte lines above as well: a long reply is cut for the report.
        EXPECT_LE(mail.outcome()->text.size(), 255);
        // The script must have ended before what it received is read.
        server.join();
        // The case is picked by its name: renaming it so that it no longer begins with EHLO would
        // silently drop this check.
        if (QByteArray(c.name).startsWith("EHLO")) {
            EXPECT_TRUE(server.received().contains("\r\nHELO "));
        }
    }
}

namespace {

// A whole dialogue whose reply at `stage` (0 the greeting, 1 EHLO, 2 MAIL FROM, 3 RCPT TO, 4 DATA,
// 5 the message's end) is `reply`; every other reply accepts, so a client that took that reply
// for an acceptance goes on to the message's acceptance.
void dialogueWith(ScriptedConnection &c, int stage, const QByteArray &reply)
{
    // Each step pairs what to wait for with the reply that accepts it; the index is the stage.
    const std::pair<QByteArray, QByteArray> steps[] = {
        {"", "220 scripted ESMTP\r\n"}, {"\r\n", "250 hello\r\n"},
        {"MAIL FROM", "250 ok\r\n"},    {"RCPT TO", "250 ok\r\n"},
        {"DATA\r\n", "354 go\r\n"},     {"\r\n.\r\n", "250 queued\r\n"}};
    for (int i = 0; i < 6; ++i) {
        c.readUntil(steps[i].first);
        // With stage 2, for example, the greeting and EHLO are accepted, MAIL FROM gets the reply
        // under test, and the later steps accept again if the client gets that far.
        c.send(i == stage ? reply : steps[i].second);
    }
    c.readUntil("QUIT");
    c.send("221 bye\r\n");
}

} // namespace

TEST_F(SendMailTest, AReplyWhoseLinesCarryDifferentCodesIsAProtocolError)
{
    // In most of these replies the first line refuses and the last accepts, so a client that
    // judged by the last line would carry on. In the middle-line case the first and last agree on
    // 250 and only 550-x differs; that line is the one reported.
    const struct
    {
        const char *name;
        int stage;
        QByteArray reply;
        QByteArray text; // the line that broke the rule
    } cases[] = {
        {"greeting", 0, "554-no service\r\n220 hi\r\n", " 220 hi"},
        {"EHLO", 1, "550-no\r\n250 hello\r\n", " 250 hello"},
        {"EHLO, a middle line", 1, "250-hello\r\n550-x\r\n250 SIZE 1000\r\n", " 550-x"},
        {"MAIL FROM", 2, "550-sender refused\r\n250 ok\r\n", " 250 ok"},
        {"RCPT TO", 3, "550-no\r\n250 ok\r\n", " 250 ok"},
        {"DATA", 4, "554-no\r\n354 go\r\n", " 354 go"},
        {"message", 5, "554-spam\r\n250 queued\r\n", " 250 queued"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(
            [&](ScriptedConnection &connection) { dialogueWith(connection, c.stage, c.reply); });
        MailProbe mail;
        mail.address("127.0.0.1", server.port());
        // Long enough that a slow machine does not turn the expected ProtocolError into a timeout.
        mail.setTimeoutMs(2000);
        mail.setAction(TMailAction::Send_Mail);
        ASSERT_TRUE(mail.waitForEnd());
        EXPECT_EQ(int(mail.outcome()->info), int(MailInfo::ProtocolError));
        EXPECT_EQ(mail.outcome()->text, c.text);
        EXPECT_FALSE(mail.reported(MailInfo::MessageAccepted));
        EXPECT_FALSE(mail.sending());
        server.join();
        // Up to stage 4 the client must stop before the message. At stage 5 the bad reply answers
        // the message itself, so its end has been sent already.
        if (c.stage < 5) {
            EXPECT_FALSE(server.received().contains("\r\n.\r\n")) << "no message went";
        }
    }
}

TEST_F(SendMailTest, CancelEndsTheConnectionBeforeTheMessageAndReportsNothing)
{
    // Atomic, since the script sets it on the server's side while the test runs its own event
    // loop.
    std::atomic<bool> closed{false};
    ScriptedServer server([&](ScriptedConnection &c) {
        // DATA is left unanswered, which holds the client just before the message for as long as
        // the test needs.
        answerUpToData(c);
        waitForClose(c);
        closed = c.closedByClient();
    });
    MailProbe mail;
    mail.address("127.0.0.1", server.port());
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mail.commands().contains("DATA"); }));
    // Lets reports already under way arrive, so that the count taken next is stable.
    QTest::qWait(50);
    const std::size_t before = mail.reports.size();
    mail.setAction(TMailAction::Cancel_SendMail);
    EXPECT_FALSE(mail.sending());
    // Returns once the script has seen the connection end and stored the result; before that,
    // closed says nothing.
    server.join();
    EXPECT_TRUE(closed) << "the server saw the connection end";
    EXPECT_FALSE(server.received().contains("\r\n.\r\n"));
    // A report of the cancelled send could still come from the event loop, hence another wait
    // before the counts are compared.
    QTest::qWait(100);
    EXPECT_EQ(mail.reports.size(), before);
}
