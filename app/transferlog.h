// The lines of the main window's log, kept apart from the widget that shows them.
#pragma once

#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

// A transfer adds tens of thousands of trace lines while the log is emptied every hundred or so:
// the lines live here and reach the widget in one update at most every few tens of
// milliseconds, and at once when asked.
class TransferLog : public QObject
{
    Q_OBJECT
public:
    explicit TransferLog(QPlainTextEdit *memo, QObject *parent = nullptr);

    int lineCount() const { return int(m_lines.size()); }
    const QStringList &lines() const { return m_lines; }
    // The last line; empty when the log has none.
    QString lastLine() const { return m_lines.isEmpty() ? QString() : m_lines.last(); }

    // Adds `text` as the next line; line breaks inside it start further lines, as in an edit box.
    void add(const QString &text);
    void clear();

    // Brings the widget up to date now.
    void flush();

private:
    QPlainTextEdit *m_memo;
    QStringList m_lines;
    int m_shown = 0;      // lines of m_lines the widget shows
    bool m_reset = false; // the widget must be emptied before showing m_lines
    QTimer m_flushTimer;
};
