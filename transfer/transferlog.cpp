// A transfer's log lines and their deferred display.
#include "transferlog.h"

#include "bytescan.h"
#include "transferreports.h"

#include <algorithm>

TransferLog::TransferLog(TransferLogView *view, QObject *parent)
    : QObject(parent)
    , m_view(view)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(50);
    connect(&m_flushTimer, &QTimer::timeout, this, &TransferLog::flush);
    m_runs.reserve(128);
}

void TransferLog::appendLines(const Run &run, QStringList &texts) const
{
    if (run.joined && !texts.isEmpty()) {
        // The first line goes onto the last one; the rest as lines of their own.
        QStringList own;
        Run alone = run;
        alone.joined = false;
        appendLines(alone, own);
        texts.last() += own.takeFirst();
        texts += own;
        return;
    }
    if (run.kind == Kind::Text) {
        texts.append(m_texts[run.at]);
        return;
    }
    const char *bytes = m_bytes.data() + run.at;
    if (run.kind == Kind::Hex) {
        texts.append(TransferReports::hexLine(ShortString(bytes, run.length), 1, run.length));
        return;
    }
    // CR LF, CR and LF each end a line, as in an edit box, and the text after the last of them
    // is a line too, even when empty. The breaks are ASCII, so each line decodes to exactly what
    // the whole text's decoding holds between them.
    const int length = run.length;
    int from = 0;
    for (int i = 0; i < length; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        texts.append(QString::fromUtf8(bytes + from, i - from));
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n')
            ++i;
        from = i + 1;
    }
    texts.append(QString::fromUtf8(bytes + from, length - from));
}

QStringList TransferLog::lines() const
{
    QStringList texts;
    texts.reserve(qsizetype(m_lineCount));
    for (const Run &run : m_runs)
        appendLines(run, texts);
    return texts;
}

QString TransferLog::tail(const Run &run) const
{
    if (run.kind == Kind::Bytes) {
        // Only what follows the last line end.
        const char *bytes = m_bytes.data() + run.at;
        int from = run.length;
        while (from > 0 && bytes[from - 1] != '\r' && bytes[from - 1] != '\n')
            --from;
        return QString::fromUtf8(bytes + from, run.length - from);
    }
    QStringList texts;
    appendLines(Run{run.at, run.length, run.kind}, texts);
    return texts.front();
}

QString TransferLog::lastLine() const
{
    // Pieces of data joined into one line are read back to the run that began it.
    QString line;
    for (std::size_t i = m_runs.size(); i-- > 0;) {
        const Run &run = m_runs[i];
        line.prepend(tail(run));
        const bool whole =
            run.kind != Kind::Bytes || run.length == 0 ||
            std::none_of(m_bytes.begin() + run.at, m_bytes.begin() + run.at + run.length,
                         [](char c) { return c == '\r' || c == '\n'; });
        if (!run.joined || !whole)
            break;
    }
    return line;
}

void TransferLog::start()
{
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TransferLog::add(const QString &text)
{
    m_dataOpen = false;
    QStringList lines{text};
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        QString joined = text;
        joined.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        lines = joined.split(QLatin1Char('\n'));
    }
    for (const QString &line : lines) {
        m_runs.push_back(Run{std::uint32_t(m_texts.size()), 0, Kind::Text});
        m_texts.push_back(line);
    }
    m_lineCount += std::size_t(lines.size());
    start();
}

void TransferLog::addBytes(const char *bytes, std::size_t length, Kind kind, int lines)
{
    m_runs.push_back(Run{std::uint32_t(m_bytes.size()), std::uint16_t(length), kind});
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    m_lineCount += std::size_t(lines);
}

void TransferLog::addText(const ShortString &text)
{
    addText(text, ByteScan::countLineEnds(text.data(), text.length()));
}

void TransferLog::addText(const ShortString &text, int lineEnds)
{
    m_dataOpen = false;
    // Only counted here: the lines are split apart when shown or read.
    addBytes(text.data(), std::size_t(text.length()), Kind::Bytes, lineEnds + 1);
    start();
}

void TransferLog::addData(const ShortString &piece, int lineEnds)
{
    const char *bytes = piece.data();
    std::size_t length = std::size_t(piece.length());
    const bool joins = m_dataOpen && !m_runs.empty();
    if (joins && m_dataEndsInCR && length > 0 && bytes[0] == '\n') {
        ++bytes; // the LF of a CR LF the last piece began
        --length;
        --lineEnds;
    }
    addBytes(bytes, length, Kind::Bytes, joins ? lineEnds : lineEnds + 1);
    m_runs.back().joined = joins;
    m_dataOpen = true;
    m_dataEndsInCR = length > 0 ? bytes[length - 1] == '\r' : joins && m_dataEndsInCR;
    start();
}

void TransferLog::addHex(const ShortString &raw, int from, int to)
{
    m_dataOpen = false;
    to = std::min(to, raw.length());
    if (from < 1 || from > to)
        return;
    // Only the bytes that fit the line's 255 digits are kept.
    addBytes(raw.data() + from - 1, std::size_t(std::min(to - from + 1, 128)), Kind::Hex, 1);
    start();
}

void TransferLog::clear()
{
    m_dataOpen = false;
    m_runs.clear();
    m_lineCount = 0;
    m_bytes.clear(); // keeps its room for the next lines
    m_texts.clear();
    m_shown = 0;
    m_reset = true;
    start();
}

void TransferLog::flush()
{
    m_flushTimer.stop();
    if (!m_view)
        return; // a log shown nowhere keeps its lines only
    if (m_reset) {
        m_view->clearLines();
        m_reset = false;
    }
    if (m_shown < m_runs.size()) {
        QStringList texts;
        for (std::size_t i = m_shown; i < m_runs.size(); ++i)
            appendLines(m_runs[i], texts);
        // Data that continues the line the view ends with goes onto that line.
        if (m_runs[m_shown].joined && m_shown > 0)
            m_view->continueLastLine(texts.takeFirst());
        if (!texts.isEmpty())
            m_view->appendLines(texts.join(QLatin1Char('\n')));
        m_shown = m_runs.size();
    }
}
