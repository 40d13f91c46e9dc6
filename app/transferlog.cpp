// The main window's log lines and their deferred display.
#include "transferlog.h"

#include "transferreports.h"

#include <QPlainTextEdit>
#include <QScrollBar>

TransferLog::TransferLog(QPlainTextEdit *memo, QObject *parent)
    : QObject(parent)
    , m_memo(memo)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(50);
    connect(&m_flushTimer, &QTimer::timeout, this, &TransferLog::flush);
    m_lines.reserve(128);
}

QString TransferLog::textOf(const Line &line) const
{
    if (line.from == 0)
        return line.text;
    if (line.from < 0)
        return line.raw.toQString();
    return TransferReports::hexLine(line.raw, line.from, line.to);
}

QStringList TransferLog::lines() const
{
    QStringList texts;
    texts.reserve(qsizetype(m_lines.size()));
    for (const Line &line : m_lines)
        texts.append(textOf(line));
    return texts;
}

QString TransferLog::lastLine() const
{
    return m_lines.empty() ? QString() : textOf(m_lines.back());
}

void TransferLog::start()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TransferLog::add(const QString &text)
{
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        QString lines = text;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &line : lines.split(QLatin1Char('\n')))
            m_lines.push_back(Line{line, {}, 0, 0});
    } else {
        m_lines.push_back(Line{text, {}, 0, 0});
    }
    start();
}

void TransferLog::addText(const ShortString &text)
{
    const std::string_view bytes = text.view();
    if (bytes.find_first_of("\r\n") != std::string_view::npos) {
        add(text.toQString());
        return;
    }
    Line &line = m_lines.emplace_back();
    line.raw = text;
    line.from = -1;
    start();
}

void TransferLog::addHex(const ShortString &raw, int from, int to)
{
    if (from < 1 || from > std::min(to, raw.length()))
        return;
    Line &line = m_lines.emplace_back();
    line.raw = raw;
    line.from = from;
    line.to = to;
    start();
}

void TransferLog::clear()
{
    m_lines.clear();
    m_shown = 0;
    m_reset = true;
    start();
}

void TransferLog::flush()
{
    m_flushTimer.stop();
    if (m_reset) {
        m_memo->clear();
        m_reset = false;
    }
    if (m_shown < m_lines.size()) {
        QStringList texts;
        for (std::size_t i = m_shown; i < m_lines.size(); ++i)
            texts.append(textOf(m_lines[i]));
        m_memo->appendPlainText(texts.join(QLatin1Char('\n')));
        m_shown = m_lines.size();
        m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
    }
}
