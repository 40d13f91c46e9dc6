// ProgressLine: one line rewritten on a terminal, plain lines elsewhere.
#include "progressline.h"

#include <cerrno>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr qint64 ShowEveryMs = 100;
// Carriage return, then "erase to the end of the line".
const QByteArray Rewind = "\r\033[K";

} // namespace

ProgressLine::ProgressLine(int fd)
    : ProgressLine(fd, ::isatty(fd) == 1)
{}

ProgressLine::ProgressLine(int fd, bool terminal)
    : m_fd(fd)
    , m_terminal(terminal)
{}

ProgressLine::~ProgressLine()
{
    clear();
}

int ProgressLine::width() const
{
    winsize size{};
    if (::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

void ProgressLine::show(const QString &text, bool now)
{
    if (!m_terminal)
        return;
    m_text = text;
    if (!now && m_shown && m_sinceShown.isValid() && m_sinceShown.elapsed() < ShowEveryMs)
        return;
    // One column short of the width: a line that fills it would wrap at the next character.
    QString line = text.left(width() - 1);
    write(Rewind + line.toLocal8Bit());
    m_shown = true;
    m_sinceShown.start();
}

void ProgressLine::print(const QString &line)
{
    QByteArray bytes = line.toLocal8Bit() + '\n';
    if (m_terminal && m_shown)
        bytes.prepend(Rewind);
    write(bytes);
    if (m_terminal && m_shown) {
        m_shown = false;
        if (!m_text.isEmpty())
            show(m_text, true);
    }
}

void ProgressLine::clear()
{
    if (m_terminal && m_shown)
        write(Rewind);
    m_shown = false;
    m_text.clear();
}

void ProgressLine::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // standard error gone: nothing else can say so
        done += written;
    }
}
