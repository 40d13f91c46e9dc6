// ProgressLine: what a command says on standard error, with its progress on a terminal.
#pragma once

#include <QElapsedTimer>
#include <QString>

// On a terminal the progress is one line, rewritten in place (at most ten times a second, cut to
// the terminal's width so that it never wraps), and the lines a command prints go above it.
// Elsewhere (a file, a pipe, a cron job's mail) there is no progress line: only the lines.
class ProgressLine
{
public:
    // `fd` is where it writes (standard error); whether it is a terminal decides the rest.
    explicit ProgressLine(int fd = 2);
    ProgressLine(int fd, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    bool terminal() const { return m_terminal; }

    // The progress now; on a terminal shown unless it was shown less than 100 ms ago, or when
    // `now` says so.
    void show(const QString &text, bool now = false);
    // A line of its own; on a terminal the progress line is shown again below it.
    void print(const QString &line);
    // Takes the progress line away (on a terminal).
    void clear();

private:
    void write(const QByteArray &bytes);
    int width() const;

    int m_fd;
    bool m_terminal;
    QString m_text; // the progress shown
    bool m_shown = false;
    QElapsedTimer m_sinceShown;
};
