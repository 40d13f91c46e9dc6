// SendMail: greeting, EHLO (HELO when refused), MAIL FROM, RCPT TO for each address, DATA, QUIT.
#include "sendmail.h"

#include "mail/mailmessage.h"

#include <QDateTime>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>

namespace {

// Sends one message as a chain of socket and timer events. setAction() queues start(), which
// checks the addresses, builds the data and opens the connection; after that, each complete reply
// goes from handleRead() through handleReply() to the function for the current stage, which issues
// the next command or calls finish(). The stage decides how a reply, a close or a time-out is
// read. The owner's callback may cancel, restart or destroy the object, so code that goes on after
// report() first compares m_run with a saved copy and tests a QPointer.
constexpr qsizetype MaxReplyLine = 510; // RFC 5321, without the CR LF
constexpr int MaxReplyLines = 100;
constexpr int MaxChunk = ShortString::MaxLength;

// A reply's text as it may be shown: printable ASCII, anything else as '?'.
ShortString shown(const QByteArray &line)
{
    QByteArray text = line.left(ShortString::MaxLength);
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return ShortString(text);
}

// Ignores case in the local part as well as in the domain.
bool sameAddress(const ShortString &a, const ShortString &b)
{
    return a.toByteArray().compare(b.toByteArray(), Qt::CaseInsensitive) == 0;
}

} // namespace

SendMail::SendMail(QObject *owner)
    : TStarSock(owner)
{
    setPort(25);
    // The message goes out in pieces of 255 bytes; the last must not wait for the server's
    // delayed acknowledgement of the first.
    setNoDelay(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SendMail::handleTimeout);
    setConnectHook([this] { handleConnect(); });
    setReadHook([this] { handleRead(); });
    setWriteHook([this] { handleWrite(); });
    setCloseHook([this] { handleClose(); });
}

SendMail::~SendMail()
{
    // Outdates the run number held by steps still waiting, as cancel() does.
    ++m_run;
}

void SendMail::setAction(TMailAction action)
{
    m_action = action;
    switch (action) {
    case TMailAction::Send_Mail: {
        // An incomplete setup ends the request here without a report to the owner.
        if (SMTP_Server().isEmpty() || m_fromAddress.isEmpty() || m_toAddress.isEmpty())
            return;
        if (sending()) {
            const ShortString server = SMTP_Server();
            // Queued, so the owner gets the answer after setAction() has returned, not from inside
            // its own call.
            QMetaObject::invokeMethod(
                this, [this, server] { report(MailInfo::AlreadyBusy, server); },
                Qt::QueuedConnection);
            return;
        }
        if (m_stage == Stage::Quit)
            drop(); // the previous message is accepted; its goodbye need not be waited for
        m_stage = Stage::Starting;
        // The queued start carries its run number; a cancel() before the event loop reaches it
        // changes m_run, and start() then does nothing.
        const unsigned run = ++m_run;
        QMetaObject::invokeMethod(
            this, [this, run] { start(run); }, Qt::QueuedConnection);
        return;
    }
    case TMailAction::Cancel_SendMail:
        cancel();
        return;
    case TMailAction::None:
        return;
    }
}

// Ends the send without a report. The new run number also stops a function that is waiting for
// report() to return, when the owner cancels from its callback.
void SendMail::cancel()
{
    ++m_run;
    drop(); // a lookup under way is dropped with the connection
}

// Addresses are stripped of line ends here because they also go into MAIL FROM and RCPT TO, where
// a line end would begin another command. The date and id are left to start().
MailMessage SendMail::composeMessage() const
{
    MailMessage message;
    message.fromAddress = ShortString(MailMessage::headerText(m_fromAddress));
    message.fromName = m_fromName;
    message.toAddress = ShortString(MailMessage::headerText(m_toAddress));
    for (const ShortString &copy : m_ccList)
        message.cc.push_back(ShortString(MailMessage::headerText(copy)));
    message.subject = m_subject;
    message.text = m_mailText;
    return message;
}

// Checks the sender, the main recipient and the copies before connecting; the first bad one ends
// the whole send.
bool SendMail::takeAddresses(const MailMessage &message)
{
    std::vector<ShortString> addresses{message.fromAddress, message.toAddress};
    addresses.insert(addresses.end(), message.cc.begin(), message.cc.end());
    for (const ShortString &address : addresses) {
        if (!MailMessage::isAddress(address)) {
            // Idle comes before the report, so the owner may start a new send from its callback.
            m_stage = Stage::Idle;
            report(MailInfo::BadAddress, " " + address);
            return false;
        }
    }
    // A mailbox named twice (the copy to oneself sent again) still gets one copy.
    m_sender = message.fromAddress;
    m_recipients.clear();
    for (auto it = addresses.begin() + 1; it != addresses.end(); ++it)
        if (std::none_of(m_recipients.begin(), m_recipients.end(),
                         [&](const ShortString &known) { return sameAddress(known, *it); }))
            m_recipients.push_back(*it);
    return true;
}

void SendMail::start(unsigned run)
{
    // Passes only for the request that queued this call, and only while it has not yet begun.
    if (run != m_run || m_stage != Stage::Starting)
        return;
    const ShortString server = SMTP_Server();
    MailMessage message = composeMessage();
    if (!takeAddresses(message))
        return;

    const QByteArray from = message.fromAddress.toByteArray();
    message.date = QDateTime::currentDateTime();
    message.messageId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
                        from.mid(from.lastIndexOf('@') + 1);
    m_data = MailMessage::dataBlock(message.compose());
    // Clears what an earlier session left behind, including the reply counters, which drop() does
    // not reset.
    m_out.clear();
    m_outPos = 0;
    m_in.clear();
    m_replyLines = 0;
    m_replyCode.clear();
    m_greeted = false;
    m_timedOut = false;
    m_nextRecipient = 0;

    if (!WinsockStarted())
        setWinsockStarted(true);
    m_stage = Stage::Connecting;
    // Restarted for the greeting, for each command and for each write notification, so it limits
    // single steps and not the whole session. Incoming lines do not restart it: a long reply must
    // be complete within one period.
    m_timer.start(m_timeoutMs);
    try {
        Open(); // a name is looked up meanwhile; the connect notification comes either way
    } catch (const EARPError &) {
        finish(MailInfo::InvalidServer, " " + server, false);
    } catch (const ESockError &) {
        finish(MailInfo::SocketError, " " + server, false);
    }
}

// Runs for failed attempts too, so the lookup and connect results are tested before the greeting
// is awaited.
void SendMail::handleConnect()
{
    if (m_stage != Stage::Connecting)
        return;
    if (LookupFailed()) {
        // handleTimeout() cancels a slow lookup, which then arrives here as a failed one;
        // m_timedOut tells the two cases apart.
        finish(m_timedOut ? MailInfo::TimeOutError : MailInfo::InvalidServer, " " + SMTP_Server(),
               false);
        return;
    }
    if (ConnectError() != 0) {
        finish(MailInfo::SocketError, " " + SMTP_Server(), false);
        return;
    }
    m_stage = Stage::Greeting;
    m_timer.start(m_timeoutMs);
}

// Collects pieces in m_in and takes complete lines from it, as a piece may hold part of a line or
// several lines. In the Quit stage the outcome has already been reported, so an error there only
// leads to Available.
void SendMail::handleRead()
{
    ShortString piece;
    try {
        piece = Receive();
    } catch (const ESockError &) {
        if (m_stage == Stage::Quit) {
            drop();
            report(MailInfo::Available, {});
        } else if (sending()) {
            // Before the first bytes from the server a failure counts as one of the connection,
            // afterwards as one of reading.
            finish(m_greeted ? MailInfo::ReadError : MailInfo::SocketError, " " + SMTP_Server(),
                   false);
        }
        return;
    }
    if (piece.isEmpty() || (!sending() && m_stage != Stage::Quit))
        return;
    m_greeted = true;
    m_in.append(piece.data(), piece.length());
    const unsigned run = m_run;
    QPointer<SendMail> alive(this);
    qsizetype end;
    while ((end = m_in.indexOf('\n')) >= 0) {
        QByteArray line = m_in.left(end);
        m_in.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // "250-SIZE" announces further lines, "250 SIZE" or a bare "250" is the last.
        const bool more = line.size() > 3 && line[3] == '-';
        if (!takeReplyLine(line, more)) {
            if (m_stage == Stage::Quit) {
                drop();
                report(MailInfo::Available, {});
            } else {
                finish(MailInfo::ProtocolError, " " + shown(line), false);
            }
            return;
        }
        report(MailInfo::TraceIn, shown(line));
        // The owner has just seen the trace line and may have cancelled or destroyed the object,
        // so no member may be touched before this test.
        if (!alive || run != m_run)
            return;
        if (more)
            continue;
        // Reset before the reply is handled, since handling it may send the next command, whose
        // reply must start afresh.
        m_replyLines = 0;
        m_replyCode.clear();
        handleReply(line.left(3).toInt(), shown(line));
        if (!alive || run != m_run || (!sending() && m_stage != Stage::Quit))
            return;
    }
    // What is left has no line end yet. The limit keeps a server that never sends one from filling
    // memory.
    if (m_in.size() > MaxReplyLine) {
        if (m_stage == Stage::Quit) {
            drop();
            report(MailInfo::Available, {});
        } else {
            finish(MailInfo::ProtocolError, " " + shown(m_in), false);
        }
    }
}

bool SendMail::takeReplyLine(const QByteArray &line, bool more)
{
    // Reply codes run from 200 to 599 in form: a first digit 2 to 5, then any two digits.
    const bool digits = line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' &&
                        line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
    if (line.size() > MaxReplyLine || !digits || (line.size() > 3 && line[3] != ' ' && !more))
        return false;
    // Every line of one reply carries its code: "550-no" then "250 ok" is no acceptance.
    const QByteArray code = line.left(3);
    if (!m_replyCode.isEmpty() && code != m_replyCode)
        return false;
    if (more) {
        m_replyCode = code;
        // Counts continuation lines only: the 100th still passes and the 101st is refused.
        return ++m_replyLines <= MaxReplyLines;
    }
    return true;
}

void SendMail::handleReply(int code, const ShortString &text)
{
    const int kind = code / 100;
    // Whatever the server answers to QUIT, the session is over and the component is free again.
    if (m_stage == Stage::Quit) {
        drop();
        report(MailInfo::Available, {});
        return;
    }
    // The server announces that it is closing the connection, which it may do at any stage, so no
    // QUIT is sent.
    if (code == 421) {
        finish(MailInfo::ServerDisconnected, text, false);
        return;
    }
    // Each stage reads its own replies.
    switch (m_stage) {
    case Stage::Greeting:
        return greetingReply(code, kind, text);
    case Stage::Ehlo:
    case Stage::Helo:
        return helloReply(code, kind, text);
    case Stage::MailFrom:
        return mailFromReply(code, kind, text);
    case Stage::RcptTo:
        return recipientReply(code, kind, text);
    case Stage::Data:
        return dataReply(code, kind, text);
    case Stage::Message:
        return messageReply(code, kind, text);
    default:
        return;
    }
}

void SendMail::greetingReply(int code, int kind, const ShortString &text)
{
    if (code == 220) {
        // Set before the report, so the owner's callback already finds the session past its
        // greeting.
        m_stage = Stage::Ehlo;
        const unsigned run = m_run;
        QPointer<SendMail> alive(this);
        report(MailInfo::ServerConnected, DottedAddress());
        if (alive && run == m_run)
            command("EHLO " + clientName());
    } else if (kind == 4) {
        finish(MailInfo::Busy, text, true);
    } else if (kind == 5) {
        finish(MailInfo::NoMailServer, " " + text, true);
    } else {
        finish(MailInfo::ProtocolError, " " + text, true);
    }
}

void SendMail::helloReply(int code, int kind, const ShortString &text)
{
    if (code == 250) {
        m_stage = Stage::MailFrom;
        command("MAIL FROM:<" + m_sender.toByteArray() + '>');
    } else if (kind == 5 && m_stage == Stage::Ehlo) {
        // A server that refuses EHLO gets one try with the older HELO. The changed stage makes a
        // second refusal a protocol error.
        m_stage = Stage::Helo;
        command("HELO " + clientName());
    } else if (kind == 4) {
        finish(MailInfo::Busy, text, true);
    } else {
        finish(MailInfo::ProtocolError, " " + text, true);
    }
}

// Unlike the other stages, a temporary 4xx refusal here counts as a sender error, not as Busy.
void SendMail::mailFromReply(int code, int kind, const ShortString &text)
{
    if (code == 250)
        sendNextRecipient();
    else
        finish(kind >= 4 ? MailInfo::MailOriginError : MailInfo::ProtocolError, " " + text, true);
}

// One refused address ends the send for all recipients, before any message text is sent.
void SendMail::recipientReply(int code, int kind, const ShortString &text)
{
    if (code == 250 || code == 251) {
        const unsigned run = m_run;
        QPointer<SendMail> alive(this);
        // sendNextRecipient() has already moved the index on, so the address being answered is one
        // back.
        report(MailInfo::Recipient, m_recipients[m_nextRecipient - 1]);
        if (alive && run == m_run)
            sendNextRecipient();
    } else if (kind >= 4) {
        finish(MailInfo::MailDestinationError,
               " " + m_recipients[m_nextRecipient - 1] + ": " + text, true);
    } else {
        finish(MailInfo::ProtocolError, " " + text, true);
    }
}

void SendMail::dataReply(int code, int kind, const ShortString &text)
{
    if (code == 354) {
        m_stage = Stage::Message;
        const unsigned run = m_run;
        QPointer<SendMail> alive(this);
        // The size includes the doubled dots and the closing dot line.
        report(MailInfo::SendingMessage, ShortString::number(m_data.size()));
        if (!alive || run != m_run)
            return;
        m_out = m_data;
        m_outPos = 0;
        m_timer.start(m_timeoutMs);
        sendPending();
    } else if (kind == 4) {
        finish(MailInfo::Busy, text, true);
    } else {
        finish(MailInfo::ProtocolError, " " + text, true);
    }
}

void SendMail::messageReply(int code, int kind, const ShortString &text)
{
    // A 250 counts only when the whole message has been written; an earlier one cannot be the
    // answer to it.
    if (code == 250 && m_outPos >= m_out.size())
        finish(MailInfo::MessageAccepted, text, true);
    else if (kind == 4)
        finish(MailInfo::Busy, text, true);
    else
        finish(MailInfo::ProtocolError, " " + text, kind != 2);
}

// Called after MAIL FROM and after each accepted recipient; when the list is used up, it goes on
// to DATA.
void SendMail::sendNextRecipient()
{
    if (m_nextRecipient < m_recipients.size()) {
        m_stage = Stage::RcptTo;
        command("RCPT TO:<" + m_recipients[m_nextRecipient++].toByteArray() + '>');
    } else {
        m_stage = Stage::Data;
        command("DATA");
    }
}

// Reports the line before sending it, so an owner that cancels on the trace prevents the command.
// It replaces m_out, so the previous output must be complete.
void SendMail::command(const QByteArray &line)
{
    const unsigned run = m_run;
    QPointer<SendMail> alive(this);
    report(MailInfo::TraceOut, ShortString(line));
    if (!alive || run != m_run)
        return;
    m_out = line + "\r\n";
    m_outPos = 0;
    m_timer.start(m_timeoutMs);
    sendPending();
}

void SendMail::sendPending()
{
    // True also means that output is still waiting, which handleWrite() will continue.
    if (flush())
        return;
    if (m_stage == Stage::Quit) {
        drop();
        report(MailInfo::Available, {});
    } else {
        finish(MailInfo::WriteError, SMTP_Server(), false);
    }
}

// Writes from m_outPos until done or until the socket takes no more: 600 bytes go as 255, 255 and
// 90. False means a socket error; ending the session is left to the caller.
bool SendMail::flush()
{
    while (m_outPos < m_out.size()) {
        const qsizetype count = std::min<qsizetype>(MaxChunk, m_out.size() - m_outPos);
        try {
            Send(ShortString(m_out.constData() + m_outPos, count));
        } catch (const ESockError &) {
            return false;
        }
        if (LastCount() <= 0)
            return true; // the write notification goes on
        // Moves on by what was taken, not by what was offered, so a partial write loses nothing.
        m_outPos += LastCount();
    }
    return true;
}

void SendMail::handleWrite()
{
    // With nothing pending, a notification must not restart the timer, or it would prolong the
    // wait for a reply.
    if (m_outPos < m_out.size()) {
        m_timer.start(m_timeoutMs);
        sendPending();
    }
}

// After QUIT, a close is the normal end, even without a reply; during a send it is a failure.
void SendMail::handleClose()
{
    if (m_stage == Stage::Quit) {
        drop();
        report(MailInfo::Available, {});
    } else if (sending()) {
        finish(MailInfo::PrematureDisconnect, " " + SMTP_Server(), false);
    }
}

void SendMail::handleTimeout()
{
    if (m_stage == Stage::Quit) {
        drop();
        report(MailInfo::Available, {});
    } else if (m_stage == Stage::Connecting && BlockingCall()) {
        // The stage stays Connecting, because handleConnect() ignores the notification in any
        // other.
        m_timedOut = true; // the lookup fails and its connect notification reports the time-out
        CancelLookup();
    } else if (sending()) {
        finish(MailInfo::TimeOutError, " " + SMTP_Server(), false);
    }
}

// Ends the send and reports its outcome once. With `quit` and a live connection the goodbye is
// sent first, and its reply, a close or a time-out later brings Available; otherwise the
// connection is dropped and Available does not follow.
void SendMail::finish(MailInfo info, const ShortString &addinfo, bool quit)
{
    if (quit && Connected()) {
        m_stage = Stage::Quit;
        m_in.clear();
        m_replyLines = 0;
        m_replyCode.clear();
        m_out = "QUIT\r\n";
        m_outPos = 0;
        m_timer.start(m_timeoutMs);
        if (!flush())
            drop();
    } else {
        drop();
    }
    // Comes last, when the state is settled, as the owner may start a new send or destroy the
    // object from here.
    report(info, addinfo);
}

// Leaves m_run alone, so code waiting on a report must also look at the stage, as the loop in
// handleRead() does.
void SendMail::drop()
{
    m_timer.stop();
    Close();
    m_stage = Stage::Idle;
    m_out.clear();
    m_outPos = 0;
    m_in.clear();
}

// Calls the owner directly, so the object may be gone when this returns.
void SendMail::report(MailInfo info, const ShortString &addinfo)
{
    if (m_onMailInfo)
        m_onMailInfo(this, info, addinfo);
}

// The name for EHLO and HELO, cut down to letters, digits, '.' and '-': "my_pc" becomes "mypc". If
// nothing is left, "localhost" keeps the argument from being empty.
QByteArray SendMail::clientName()
{
    QByteArray name = QSysInfo::machineHostName().toLatin1();
    name.removeIf([](char c) {
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-');
    });
    return name.isEmpty() ? QByteArray("localhost") : name;
}
