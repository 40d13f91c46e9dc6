// The main window's log lines and their deferred display.
#include "transferlog.h"

#include <QPlainTextEdit>
#include <QScrollBar>

TransferLog::TransferLog(QPlainTextEdit *memo, QObject *parent)
    : QObject(parent)
    , m_memo(memo)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(50);
    connect(&m_flushTimer, &QTimer::timeout, this, &TransferLog::flush);
}

void TransferLog::add(const QString &text)
{
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        QString lines = text;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_lines += lines.split(QLatin1Char('\n'));
    } else {
        m_lines.append(text);
    }
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TransferLog::clear()
{
    m_lines.clear();
    m_shown = 0;
    m_reset = true;
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TransferLog::flush()
{
    m_flushTimer.stop();
    if (m_reset) {
        m_memo->clear();
        m_reset = false;
    }
    if (m_shown < m_lines.size()) {
        m_memo->appendPlainText(m_lines.mid(m_shown).join(QLatin1Char('\n')));
        m_shown = int(m_lines.size());
        m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
    }
}
