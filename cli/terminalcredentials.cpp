// TerminalCredentials: the question on /dev/tty, line by line from the event loop.
#include "terminalcredentials.h"

#include <QMetaObject>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A line longer than this is no user name or password anyone typed.
constexpr qsizetype MaxLine = 4096;

} // namespace

TerminalCredentials::TerminalCredentials(bool interactive, QObject *parent)
    : QObject(parent)
    , m_interactive(interactive)
{}

TerminalCredentials::~TerminalCredentials()
{
    closeTerminal();
}

QString TerminalCredentials::notAskedReason(const CredentialsRequest &request)
{
    const QString server = QString::fromUtf8(request.server);
    if (request.refused)
        return QStringLiteral("The server ") + server +
               QStringLiteral(" refused the user name and password remembered for it, and "
                              "standard input is not a terminal to ask for others on");
    return QStringLiteral("No user name and password are remembered for ") + server +
           QStringLiteral(", and standard input is not a terminal to ask for them on");
}

void TerminalCredentials::ask(const CredentialsRequest &request, Answer answer)
{
    cancel();
    m_request = request;
    m_answer = std::move(answer);
    if (!m_interactive || !openTerminal()) {
        CredentialsReply refusal;
        refusal.reason = m_interactive
                             ? QStringLiteral("The terminal /dev/tty cannot be opened to ask "
                                              "for a user name and password")
                             : notAskedReason(request);
        // Answered from the event loop, as a typed answer would be.
        QMetaObject::invokeMethod(
            this, [this, refusal] { reply(refusal); }, Qt::QueuedConnection);
        return;
    }
    QByteArray intro = request.place.toUtf8() + " asks for a user name and password";
    if (!request.realm.isEmpty())
        intro += " (realm \"" + request.realm.toUtf8() + "\")";
    say(intro + ".\n");
    if (request.refused)
        say("The server refused this user name or password.\n");
    m_user = request.user;
    if (m_user.isEmpty() || request.refused)
        askUser();
    else
        askPassword();
}

void TerminalCredentials::cancel()
{
    m_answer = nullptr;
    m_step = Step::None;
    closeTerminal();
}

bool TerminalCredentials::openTerminal()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminalCredentials::readable);
    return true;
}

void TerminalCredentials::say(const QByteArray &text)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < text.size()) {
        const ssize_t written = ::write(m_fd, text.constData() + done, size_t(text.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}

void TerminalCredentials::askUser()
{
    m_step = Step::User;
    say(m_user.isEmpty() ? QByteArray("User name: ") : "User name [" + m_user + "]: ");
}

void TerminalCredentials::askPassword()
{
    m_step = Step::Password;
    // Echo goes before the prompt, so no key typed after it shows; what was typed ahead is
    // dropped, as it was echoed.
    if (!m_echoOff && ::tcgetattr(m_fd, &m_saved) == 0) {
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        m_echoOff = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
    }
    say("Password: ");
}

void TerminalCredentials::readable()
{
    char buffer[512];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        CredentialsReply none;
        none.reason = QStringLiteral("Nothing was typed for the user name and password");
        reply(none);
        return;
    }
    m_line.append(buffer, got);
    const qsizetype end = m_line.indexOf('\n');
    if (end < 0) {
        if (m_line.size() > MaxLine)
            m_line.clear();
        return;
    }
    QByteArray line = m_line.left(end);
    m_line.fill('\0');
    m_line.clear();
    if (line.endsWith('\r'))
        line.chop(1);
    lineRead(line);
    line.fill('\0');
}

void TerminalCredentials::lineRead(const QByteArray &line)
{
    if (m_step == Step::User) {
        if (!line.isEmpty())
            m_user = line;
        askPassword();
        return;
    }
    if (m_step != Step::Password)
        return;
    CredentialsReply typed;
    typed.given = true;
    typed.user = m_user;
    typed.password = line;
    reply(typed);
}

void TerminalCredentials::reply(const CredentialsReply &reply)
{
    closeTerminal();
    m_step = Step::None;
    Answer answer = std::move(m_answer);
    m_answer = nullptr;
    if (answer)
        answer(reply);
}

void TerminalCredentials::restoreEcho()
{
    if (m_echoOff && m_fd >= 0)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
    m_echoOff = false;
}

void TerminalCredentials::closeTerminal()
{
    restoreEcho();
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_line.fill('\0');
    m_line.clear();
}
