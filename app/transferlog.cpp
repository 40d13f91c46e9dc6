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
    const char *bytes = m_bytes.constData() + line.at;
    switch (line.kind) {
    case Kind::Text:
        return m_texts[line.at];
    case Kind::Bytes:
        return QString::fromUtf8(bytes, line.length);
    case Kind::Hex:
        return TransferReports::hexLine(ShortString(bytes, line.length), 1, line.length);
    }
    return {};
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
        for (const QString &line : lines.split(QLatin1Char('\n'))) {
            m_lines.push_back(Line{std::uint32_t(m_texts.size()), 0, Kind::Text});
            m_texts.push_back(line);
        }
    } else {
        m_lines.push_back(Line{std::uint32_t(m_texts.size()), 0, Kind::Text});
        m_texts.push_back(text);
    }
    start();
}

void TransferLog::addBytes(const char *bytes, std::size_t length, Kind kind)
{
    m_lines.push_back(Line{std::uint32_t(m_bytes.size()), std::uint16_t(length), kind});
    m_bytes.append(bytes, qsizetype(length));
}

void TransferLog::addText(const ShortString &text)
{
    // One pass over the bytes: CR LF, CR and LF each end a line, as in an edit box, and the text
    // after the last of them is a line too, even when empty. The breaks are ASCII, so each line
    // decodes to exactly what the whole text's decoding holds between them.
    const char *bytes = text.data();
    const int length = text.length();
    int from = 0;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        addBytes(bytes + from, std::size_t(i - from), Kind::Bytes);
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n')
            ++i;
        from = i + 1;
    }
    addBytes(bytes + from, std::size_t(length - from), Kind::Bytes);
    start();
}

void TransferLog::addHex(const ShortString &raw, int from, int to)
{
    to = std::min(to, raw.length());
    if (from < 1 || from > to)
        return;
    // Only the bytes that fit the line's 255 digits are kept.
    addBytes(raw.data() + from - 1, std::size_t(std::min(to - from + 1, 128)), Kind::Hex);
    start();
}

void TransferLog::clear()
{
    m_lines.clear();
    m_bytes.resize(0); // keeps its room for the next lines
    m_texts.clear();
    m_shown = 0;
    m_reset = true;
    start();
}

void TransferLog::flush()
{
    m_flushTimer.stop();
    if (!m_memo)
        return; // a log without a widget keeps its lines only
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
