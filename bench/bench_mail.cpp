// Times SendMail sending 1,000 messages of 10 KB to a local aiosmtpd against Python's smtplib
// sending the same messages to the same server, one connection per message for both.
#include "benchsupport.h"
#include "mail/mailmessage.h"
#include "mail/sendmail.h"
#include "peers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Messages = 1000;

// Run with -c, so sys.argv[1] onwards are the port, the count and the message's path. The clock
// starts after the imports and the file read, so the printed seconds cover the sends alone.
const char SmtplibSender[] = R"(import smtplib, sys, time
port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
message = open(path, "rb").read()
start = time.perf_counter()
for _ in range(count):
    # An explicit client name: the default would look the machine's name up.
    with smtplib.SMTP("127.0.0.1", port, local_hostname="localhost") as smtp:
        smtp.sendmail("reporter@example.org", ["developers@sitelark.example.org"], message)
print(time.perf_counter() - start)
)";

QStringList bodyLines()
{
    QStringList lines;
    for (int i = 0; i < 128; ++i)
        lines.push_back(QStringLiteral("Line %1 of the report: ").arg(i, 3).leftJustified(78, 'x'));
    return lines; // 128 lines of 80 bytes with their line ends: 10 KB
}

// Seconds for all the messages, or a negative figure when one was not accepted.
double sendMail(std::uint16_t port)
{
    // One object sends all the messages, and its set-up stays outside the clock.
    SendMail mail;
    mail.setSMTP_Server("127.0.0.1");
    mail.setSMTP_Port(port);
    mail.setFROM_Address("reporter@example.org");
    mail.setFROM_Name("Ann Lee");
    mail.setTO_Address("developers@sitelark.example.org");
    mail.setSubject("By SiteLark: bench");
    mail.MailText() = bodyLines();
    bool accepted = false, done = false, failed = false;
    // Available ends a send and MessageAccepted marks it as successful; the listed progress
    // reports are ignored. Any other value counts as a failure, so a new harmless MailInfo has to
    // join the list.
    mail.setOnMailInfo([&](QObject *, MailInfo info, const ShortString &) {
        if (info == MailInfo::MessageAccepted)
            accepted = true;
        else if (info == MailInfo::Available)
            done = true;
        else if (info != MailInfo::TraceIn && info != MailInfo::TraceOut &&
                 info != MailInfo::ServerConnected && info != MailInfo::SendingMessage &&
                 info != MailInfo::Recipient)
            failed = true;
    });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Messages; ++i) {
        // Cleared before the action starts: a report that came while setAction() was still running
        // would be wiped out by a later reset. failed needs no reset, as the first failure ends
        // the whole run.
        accepted = done = false;
        mail.setAction(TMailAction::Send_Mail);
        while (!done && !failed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Available without a MessageAccepted since the reset is a failure too.
        if (failed || !accepted)
            return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// Returns the seconds the script measured itself, so the interpreter's start is not in them. A
// Python exception leaves no number on stdout and a non-zero exit code, which gives -1. `message`
// is the path of the file, not its text.
double smtplib(std::uint16_t port, const QString &message)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(SmtplibSender), QString::number(port),
                  QString::number(Messages), message});
    // Ten minutes for the whole batch, or 600 ms a message.
    python.waitForFinished(600000);
    bool ok = false;
    const double seconds = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok && python.exitCode() == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before sendMail() processes events.
    QCoreApplication app(argc, argv);
    SmtpPeer smtp(false);
    if (!smtp.ok()) {
        std::fprintf(stderr, "aiosmtpd: %s\n", qPrintable(smtp.error()));
        return 1;
    }
    // The very message SendMail writes, for smtplib to send.
    MailMessage message;
    // Addresses, name, subject and body have to match those set in sendMail(), or the two sides
    // would send different messages.
    message.fromAddress = "reporter@example.org";
    message.fromName = "Ann Lee";
    message.toAddress = "developers@sitelark.example.org";
    message.subject = "By SiteLark: bench";
    message.text = bodyLines();
    message.date = QDateTime::currentDateTime();
    message.messageId = "bench@example.org";
    const QByteArray text = message.compose();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // Closed so that the whole message is in the file before the script opens it.
    file.close();

    const double ours = bestOf([&] { return sendMail(smtp.port()); });
    const double theirs = bestOf([&] { return smtplib(smtp.port(), path); });
    // Both senders return -1 on failure, so a negative figure is no time and must not reach the
    // ratio.
    if (ours < 0 || theirs < 0) {
        std::fprintf(stderr, "a send failed (SendMail %.3f s, smtplib %.3f s)\n", ours, theirs);
        return 1;
    }
    std::printf("%d messages of %lld bytes, one connection each, best of %d runs\n", Messages,
                static_cast<long long>(text.size()), BenchRuns);
    // Seconds for the batch to milliseconds for one message: 2.5 s over 1,000 messages is 2.5 ms.
    std::printf("SendMail: %.3f ms per message\n", ours * 1000 / Messages);
    std::printf("smtplib:  %.3f ms per message\n", theirs * 1000 / Messages);
    // Below 1 means SendMail was faster. Missing the target does not change the exit status.
    std::printf("ratio:    %.2f (target at most 1.5)\n", ours / theirs);
    return 0;
}
