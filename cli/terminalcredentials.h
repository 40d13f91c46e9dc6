// TerminalCredentials: the user name and password typed on the terminal, the password unechoed.
#pragma once

#include "cli/credentialsprovider.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

#include <termios.h>

// Asks on the controlling terminal (/dev/tty), never on standard output, which a script may be
// reading, and only when standard input is a terminal: a script or a cron job gets a refusal
// with its reason instead of a question nobody answers. The lines are read as the terminal
// completes them, from the event loop, so the transfers in flight go on meanwhile. Echo is off
// while the password is typed and back on as soon as it is read, when the question is dropped
// and when this object goes (an interrupted run included).
class TerminalCredentials : public QObject, public CredentialsProvider
{
    Q_OBJECT
public:
    // `interactive`: whether standard input is a terminal.
    explicit TerminalCredentials(bool interactive, QObject *parent = nullptr);
    ~TerminalCredentials() override;

    void ask(const CredentialsRequest &request, Answer answer) override;
    void cancel() override;

    // Why nothing can be asked when standard input is not a terminal.
    static QString notAskedReason(const CredentialsRequest &request);

private:
    enum class Step
    {
        None,
        User,
        Password,
    };

    bool openTerminal();
    void say(const QByteArray &text);
    void askUser();
    void askPassword();
    void readable();
    void lineRead(const QByteArray &line);
    void reply(const CredentialsReply &reply);
    void restoreEcho();
    void closeTerminal();

    bool m_interactive;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    termios m_saved{};
    bool m_echoOff = false;
    Step m_step = Step::None;
    CredentialsRequest m_request;
    Answer m_answer;
    QByteArray m_line;
    QByteArray m_user;
};
