// Fuzz target: SendMail against a server whose replies are any bytes, in any pieces, through the
// socket base's connector seam. Whatever it answers, the send ends once with one outcome, the
// client says nothing but its own commands, the message goes out only after a 354 reply, and
// "accepted" comes only for a message sent whole.
#include "fuzzconnection.h"

#include "mail/sendmail.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const char BodyLine[] = "The fuzzed report's own words.";

bool isOutcome(MailInfo info)
{
    switch (info) {
    case MailInfo::Available:
    case MailInfo::ServerConnected:
    case MailInfo::SendingMessage:
    case MailInfo::TraceIn:
    case MailInfo::TraceOut:
    case MailInfo::Recipient:
        return false;
    default:
        return true;
    }
}

void fail(const char *what, const QByteArray &sent)
{
    std::fprintf(stderr, "%s; the client sent:\n%s\n", what, sent.left(2000).constData());
    std::abort();
}

// Whether a line of `replies` begins with `code`.
bool replied(const QByteArray &replies, const QByteArray &code)
{
    return replies.startsWith(code) || replies.contains("\n" + code);
}

// The client's bytes read as a server reads them: each command line, and the message after DATA
// up to the line that holds its one dot.
struct Said
{
    int turns = 0;        // commands, and the message once whole: each wants a reply
    bool foreign = false; // a line that is none of the client's commands
    bool messageWhole = false;
};

Said whatWasSaid(const QByteArray &sent)
{
    static const char *const Commands[] = {"EHLO ",     "HELO ", "MAIL FROM:<",
                                           "RCPT TO:<", "DATA",  "QUIT"};
    Said said;
    bool afterData = false;
    for (qsizetype from = 0; from < sent.size();) {
        const qsizetype end = sent.indexOf("\r\n", from);
        const QByteArray line = sent.mid(from, end < 0 ? -1 : end - from);
        const bool command = std::any_of(std::begin(Commands), std::end(Commands),
                                         [&](const char *c) { return line.startsWith(c); });
        if (afterData && !command) {
            const qsizetype dot = sent.indexOf("\r\n.\r\n", from - 2);
            said.messageWhole = dot >= 0;
            said.turns += dot >= 0;
            from = dot < 0 ? sent.size() : dot + 5;
            afterData = false;
            continue;
        }
        if (end < 0)
            break; // a line still on its way
        said.foreign = said.foreign || !command;
        said.turns += 1;
        afterData = line == "DATA";
        from = end + 2;
    }
    return said;
}

// The client's bytes: commands of its own, and the message only after a 354 reply.
void checkSent(const QByteArray &sent, const QByteArray &replies, bool accepted)
{
    const Said said = whatWasSaid(sent);
    if (said.foreign)
        fail("the client sent a line that is none of its commands", sent);
    if (accepted && !said.messageWhole)
        fail("accepted without the whole message sent", sent);
    if (sent.contains(BodyLine) && !replied(replies, "354"))
        fail("the message went out without a 354 reply", sent);
}

// The server: the input's turns (split at NUL bytes), the first as the greeting, each next one
// once the client has said something more that wants a reply (or has gone quiet), each in
// pieces of `piece` bytes; then it closes its side and reads on until the send has ended.
QByteArray serve(SendMail &mail, int server, const QByteArray &input, int piece, QByteArray &sent)
{
    const QList<QByteArray> turns = input.split('\0');
    QByteArray replies;
    qsizetype turn = 0;
    bool shut = false;
    int quiet = 0, sinceShut = 0;
    while (mail.sending() || !shut) {
        if (shut && ++sinceShut > 20000)
            fail("the send never ended although the server closed", sent);
        char buffer[4096];
        bool heard = false;
        for (ssize_t got; (got = ::recv(server, buffer, sizeof buffer, 0)) > 0; heard = true)
            sent.append(buffer, got);
        quiet = heard ? 0 : quiet + 1;
        if ((turn <= whatWasSaid(sent).turns || quiet > 50) && turn < turns.size()) {
            const QByteArray &reply = turns[turn++];
            for (qsizetype at = 0; at < reply.size(); at += piece)
                ::send(server, reply.constData() + at,
                       std::size_t(std::min<qsizetype>(piece, reply.size() - at)), MSG_NOSIGNAL);
            replies += reply;
            quiet = 0;
        } else if (turn >= turns.size() && !shut) {
            ::shutdown(server, SHUT_WR);
            shut = true;
        }
        QCoreApplication::processEvents();
    }
    return replies;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return startFuzzApplication(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray sent;
    {
        const FuzzConnection connection;
        SendMail mail;
        int outcomes = 0;
        bool accepted = false;
        mail.setOnMailInfo([&](QObject *, MailInfo info, const ShortString &) {
            outcomes += isOutcome(info);
            accepted = accepted || info == MailInfo::MessageAccepted;
        });
        mail.setSMTP_Server("127.0.0.1");
        mail.setFROM_Address("reporter@example.org");
        mail.setTO_Address("developers@example.org");
        mail.ccList() = {"copy@example.org"};
        mail.setSubject("A fuzzed report");
        mail.MailText() = QStringList{QString::fromLatin1(BodyLine), QStringLiteral(".")};
        mail.setAction(TMailAction::Send_Mail);
        const QByteArray replies = serve(mail, connection.server(), input, data[0] % 64 + 1, sent);
        if (outcomes != 1)
            fail(outcomes ? "more than one outcome" : "no outcome", sent);
        checkSent(sent, replies, accepted);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
