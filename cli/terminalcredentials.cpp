// TerminalCredentials: the question on /dev/tty, line by line from the event loop.
#include "terminalcredentials.h"

#include "platform/net/weburl.h"

#include <QMetaObject>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A line longer than this is no user name or password anyone typed.
constexpr qsizetype MaxLine = 4096;

// The server's words as plain printable text.
QByteArray printable(QByteArray text)
{
    // Changes the by-value copy only. Bytes from 0x80 up stay, so UTF-8 text survives, while an
    // escape sequence loses its effect: ESC followed by "[2J" shows as "?[2J".
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

} // namespace

// `user` is the name offered when a question brings none; a name typed later replaces it.
TerminalCredentials::TerminalCredentials(bool interactive, QByteArray user, QObject *parent)
    : QObject(parent)
    , m_interactive(interactive)
    , m_user(std::move(user))
{}

TerminalCredentials::~TerminalCredentials()
{
    // Gives the terminal its echo back even when the object goes in the middle of a password.
    closeTerminal();
}

QString TerminalCredentials::notAskedReason(const CredentialsQuestion &question)
{
    const QString server = QString::fromUtf8(question.origin);
    if (question.refused)
        return QStringLiteral("The server ") + server +
               QStringLiteral(" refused the user name and password remembered for it, and "
                              "standard input is not a terminal to ask for others on");
    return QStringLiteral("No user name and password are remembered for ") + server +
           QStringLiteral(", and standard input is not a terminal to ask for them on");
}

void TerminalCredentials::askCredentials(const CredentialsQuestion &question,
                                         CredentialsReply reply)
{
    if (!m_interactive) {
        refuseLater(std::move(reply), notAskedReason(question));
        return;
    }
    // The front of the queue is the question on the terminal whenever m_step is not None. Later
    // ones wait behind it, and end() or a withdrawal moves on to them.
    m_waiting.push_back({question, std::move(reply)});
    if (m_step == Step::None)
        next();
}

void TerminalCredentials::withdrawCredentials(int id)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->question.id != id)
            continue;
        // Worked out before erase(), which makes the iterator invalid.
        const bool asking = it == m_waiting.begin() && m_step != Step::None;
        m_waiting.erase(it);
        // The newline leaves the unfinished prompt, and closing drops what was half typed, so the
        // next question does not start with it. m_step has to be None again or next() would do
        // nothing.
        if (asking) {
            say("\n");
            closeTerminal();
            m_step = Step::None;
            next();
        }
        return;
    }
}

void TerminalCredentials::refuseLater(CredentialsReply reply, const QString &reason)
{
    m_lastRefusal = reason;
    // Answered from the event loop, as a typed answer would be.
    QMetaObject::invokeMethod(
        this, [reply] { reply.refuse(); }, Qt::QueuedConnection);
}

void TerminalCredentials::next()
{
    // Each round either removes the front question or sets m_step by asking it, so the loop ends
    // with one question on the terminal or an empty queue.
    while (m_step == Step::None && !m_waiting.empty()) {
        const CredentialsQuestion &question = m_waiting.front().question;
        // The asker may have lost interest while the question waited; it is then dropped without a
        // prompt.
        if (!m_waiting.front().reply.wanted()) {
            m_waiting.pop_front();
            continue;
        }
        if (!openTerminal()) {
            refuseLater(m_waiting.front().reply,
                        QStringLiteral("The terminal /dev/tty cannot be opened to ask for a user "
                                       "name and password"));
            m_waiting.pop_front();
            continue;
        }
        const std::optional<WebUrl> url = WebUrl::parse(question.url);
        QByteArray intro = url ? url->host + ' ' + url->path : question.url;
        intro += " asks for a user name and password";
        if (!question.realm.isEmpty())
            intro += " (realm \"" + printable(question.realm) + "\")";
        say(intro + ".\n");
        if (question.refused)
            say("The server refused this user name or password.\n");
        // A name known for this question is used, as a remembered one is, unless it was refused.
        m_asking = question.user.isEmpty() ? m_user : question.user;
        // After a refusal the name is asked for again, with the old one offered in brackets, since
        // either half of the pair may be wrong.
        if (m_asking.isEmpty() || question.refused)
            askUser();
        else
            askPassword();
    }
}

bool TerminalCredentials::openTerminal()
{
    // A terminal already open is kept, with its notifier.
    if (m_fd >= 0)
        return true;
    m_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // Typing is read when the notifier fires, so the event loop keeps running while the prompt
    // waits.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminalCredentials::readable);
    return true;
}

void TerminalCredentials::say(const QByteArray &text)
{
    // Writes on after a partial write or an interrupting signal; any other failure drops the rest
    // of the text.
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
    // The name in brackets is what an empty line stands for in lineRead().
    say(m_asking.isEmpty() ? QByteArray("User name: ") : "User name [" + m_asking + "]: ");
}

void TerminalCredentials::askPassword()
{
    m_step = Step::Password;
    // Echo goes before the prompt, so no key typed after it shows; what was typed ahead is
    // dropped, as it was echoed.
    if (!m_echoOff && ::tcgetattr(m_fd, &m_saved) == 0) {
        // m_saved is filled only while echo is on: a second pass would save the quiet settings and
        // restoreEcho() would bring those back. ECHONL still shows the newline, so the next text
        // does not land on the prompt's line.
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        // Stays false if the change fails, and then there is nothing to restore.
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
    // Zero bytes is the end of input, such as Ctrl-D on an empty line; it counts as declining to
    // answer, like a read error.
    if (got <= 0) {
        end(std::nullopt, QStringLiteral("Nothing was typed for the user name and password"));
        return;
    }
    m_line.append(buffer, got);
    // A line may take several reads: 600 characters and the newline arrive as 512 bytes and then
    // 89, and are handled only once the newline is there.
    const qsizetype end = m_line.indexOf('\n');
    if (end < 0) {
        if (m_line.size() > MaxLine)
            m_line.clear();
        return;
    }
    // left() gives the line its own bytes, so wiping m_line leaves it intact. Anything after the
    // newline is dropped with the buffer. Both are filled with zeros because the line may be a
    // password.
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
        // A typed name is also kept in m_user for later questions; an empty line keeps the name
        // that was offered.
        if (!line.isEmpty())
            m_user = m_asking = line;
        askPassword();
        return;
    }
    if (m_step == Step::Password)
        end(Credentials{QString::fromUtf8(m_asking), QString::fromUtf8(line)}, QString());
}

// Ends the front question, with credentials or with a refusal and its reason. The terminal is
// closed, the step reset and the question removed before the reply, because the reply may bring a
// new question at once. That one can then start by itself, and the next() at the end finds m_step
// set and leaves it alone.
void TerminalCredentials::end(const std::optional<Credentials> &credentials, const QString &reason)
{
    closeTerminal();
    m_step = Step::None;
    if (m_waiting.empty())
        return;
    // A copy, as pop_front() destroys the queued one.
    const CredentialsReply reply = m_waiting.front().reply;
    m_waiting.pop_front();
    // Empty when credentials are given, which clears an earlier refusal.
    m_lastRefusal = reason;
    if (credentials)
        reply.give(*credentials);
    else
        reply.refuse();
    next();
}

void TerminalCredentials::restoreEcho()
{
    // m_saved holds real settings only while m_echoOff is true.
    if (m_echoOff && m_fd >= 0)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
    m_echoOff = false;
}

void TerminalCredentials::closeTerminal()
{
    // Echo is restored while the descriptor is still open, and the notifier goes before the
    // descriptor it watches is closed. A second call finds m_fd at -1 and closes nothing.
    restoreEcho();
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_line.fill('\0');
    m_line.clear();
}
