// TerminalCredentials: the user name and password typed on the terminal, the password unechoed.
#pragma once

#include "publish/credentialsprovider.h"

#include <QObject>
#include <QSocketNotifier>

#include <deque>
#include <memory>

#include <termios.h>

// Asks on the controlling terminal (/dev/tty), never on standard output, which a script may be
// reading, and only when standard input is a terminal: a script or a cron job gets a refusal
// whose reason lastRefusal() keeps, instead of a question nobody answers. One question at a
// time; the lines are read as the terminal completes them, from the event loop, so the
// transfers in flight go on meanwhile. Echo is off while the password is typed and back on as
// soon as it is read, when the question is withdrawn and when this object goes (an interrupted
// run included).
class TerminalCredentials : public QObject, public CredentialsProvider
{
    Q_OBJECT
public:
    // `interactive`: whether standard input is a terminal; `user`: the user name to propose
    // where a question names none, until one is typed.
    explicit TerminalCredentials(bool interactive, QByteArray user = {}, QObject *parent = nullptr);
    ~TerminalCredentials() override;

    void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) override;
    void withdrawCredentials(int id) override;

    // Why the last question got no credentials; empty when it got them.
    const QString &lastRefusal() const { return m_lastRefusal; }

    // Why nothing can be asked when standard input is not a terminal.
    static QString notAskedReason(const CredentialsQuestion &question);

private:
    enum class Step
    {
        None,
        User,
        Password,
    };
    struct Waiting
    {
        CredentialsQuestion question;
        CredentialsReply reply;
    };

    void next();
    void refuseLater(CredentialsReply reply, const QString &reason);
    bool openTerminal();
    void say(const QByteArray &text);
    void askUser();
    void askPassword();
    void readable();
    void lineRead(const QByteArray &line);
    void end(const std::optional<Credentials> &credentials, const QString &reason);
    void restoreEcho();
    void closeTerminal();

    bool m_interactive;
    QByteArray m_user;
    QByteArray m_asking; // the user name of the question being asked
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    termios m_saved{};
    bool m_echoOff = false;
    Step m_step = Step::None;
    std::deque<Waiting> m_waiting; // the first is being asked while m_step is not None
    QByteArray m_line;
    QString m_lastRefusal;
};
