// SendMail: the SMTP client that sends one message per command, on the socket base.
#pragma once

#include "mail/mailinfo.h"
#include "mail/mailmessage.h"
#include "platform/net/starsock.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <vector>

class SendMail : public TStarSock
{
    Q_OBJECT
public:
    // A server that stops answering ends the send after this long.
    static constexpr int DefaultTimeoutMs = 60000;

    explicit SendMail(QObject *owner = nullptr);
    ~SendMail() override;

    const ShortString &SMTP_Server() const { return Host(); }
    void setSMTP_Server(const ShortString &host) { setHost(host); }
    std::uint16_t SMTP_Port() const { return Port(); }
    void setSMTP_Port(std::uint16_t port) { setPort(port); }
    const ShortString &FROM_Address() const { return m_fromAddress; }
    void setFROM_Address(const ShortString &address) { m_fromAddress = address; }
    const ShortString &FROM_Name() const { return m_fromName; }
    void setFROM_Name(const ShortString &name) { m_fromName = name; }
    const ShortString &TO_Address() const { return m_toAddress; }
    void setTO_Address(const ShortString &address) { m_toAddress = address; }
    // The addresses that receive a copy; kept from one send to the next.
    std::vector<ShortString> &ccList() { return m_ccList; }
    const ShortString &Subject() const { return m_subject; }
    void setSubject(const ShortString &subject) { m_subject = subject; }
    QStringList &MailText() { return m_mailText; }

    // Writing Action is the command entry: Send_Mail starts a send (at once, reports follow from
    // the message loop), Cancel_SendMail abandons one without a report.
    TMailAction Action() const { return m_action; }
    void setAction(TMailAction action);
    const TMailInfoEvent &OnMailInfo() const { return m_onMailInfo; }
    void setOnMailInfo(TMailInfoEvent handler) { m_onMailInfo = std::move(handler); }

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Whether a send runs (from the command until its outcome is reported).
    bool sending() const { return m_stage != Stage::Idle && m_stage != Stage::Quit; }

private:
    enum class Stage
    {
        Idle,
        Starting,
        Connecting,
        Greeting,
        Ehlo,
        Helo,
        MailFrom,
        RcptTo,
        Data,
        Message,
        Quit // the outcome is known; the polite end of the connection is under way
    };

    void start(unsigned run);
    // The message from the properties, its addresses as the header shows them.
    MailMessage composeMessage() const;
    // The sender and the recipients, each mailbox once; false (reported) for a bad address.
    bool takeAddresses(const MailMessage &message);
    void cancel();
    void handleConnect();
    void handleRead();
    void handleWrite();
    void handleClose();
    void handleTimeout();
    // Checks one reply line and counts it into the reply being read; false: a protocol error.
    bool takeReplyLine(const QByteArray &line, bool more);
    void handleReply(int code, const ShortString &text);
    void greetingReply(int code, int kind, const ShortString &text);
    void helloReply(int code, int kind, const ShortString &text);
    void mailFromReply(int code, int kind, const ShortString &text);
    void recipientReply(int code, int kind, const ShortString &text);
    void dataReply(int code, int kind, const ShortString &text);
    void messageReply(int code, int kind, const ShortString &text);
    void command(const QByteArray &line);
    void sendPending();
    void sendNextRecipient();
    // Ends the send: Quit says goodbye first (the server is still in step), otherwise the
    // connection is dropped. The report comes last, as its handler may start the next send.
    void finish(MailInfo info, const ShortString &addinfo, bool quit);
    bool flush(); // false: the socket failed and is closed
    void drop();
    void report(MailInfo info, const ShortString &addinfo);
    static QByteArray clientName();

    ShortString m_fromAddress, m_fromName, m_toAddress, m_subject;
    std::vector<ShortString> m_ccList;
    QStringList m_mailText;
    TMailAction m_action = TMailAction::None;
    TMailInfoEvent m_onMailInfo;
    int m_timeoutMs = DefaultTimeoutMs;

    Stage m_stage = Stage::Idle;
    unsigned m_run = 0; // tells a start or lookup of an abandoned send from the current one
    bool m_timedOut = false;
    ShortString m_sender;
    std::vector<ShortString> m_recipients; // the envelope, each address once
    std::size_t m_nextRecipient = 0;
    QByteArray m_data; // the message as it follows DATA
    QByteArray m_out;  // bytes not yet taken by the socket, from m_outPos on
    qsizetype m_outPos = 0;
    QByteArray m_in;        // reply bytes not yet taken as lines
    int m_replyLines = 0;   // lines of the reply being read
    QByteArray m_replyCode; // the code of that reply's first line, while more lines follow
    bool m_greeted = false; // any byte came from the server
    QTimer m_timer;
};
