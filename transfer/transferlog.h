// The lines of a transfer's log, kept apart from whatever shows them.
#pragma once

#include "platform/core/shortstring.h"
#include "transfer/transferlogview.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <vector>

// A transfer adds tens of thousands of trace lines while the log is emptied every hundred or so:
// the lines live here and reach the view (the window's edit box) in one update at most every few
// tens of milliseconds, and at once when asked. Report texts and the hexadecimal lines of raw data
// are kept as their bytes, one after the other in one buffer, and split and spelt out only when
// shown or read, since most are emptied away unseen: adding a report's text only counts its lines.
class TransferLog : public QObject
{
    Q_OBJECT
public:
    // `view` may be null: the lines are kept and shown nowhere.
    explicit TransferLog(TransferLogView *view, QObject *parent = nullptr);

    int lineCount() const { return int(m_lineCount); }
    QStringList lines() const;
    // The last line; empty when the log has none.
    QString lastLine() const;

    // Adds `text` as the next line; line breaks inside it start further lines, as in an edit box.
    void add(const QString &text);
    // The same for a report's text, kept as its bytes until shown or read.
    void addText(const ShortString &text);
    // The same with its line ends counted already (ByteScan::scanText).
    void addText(const ShortString &text, int lineEnds);
    // A piece of the data a transfer moves: it continues the line the data before it left open,
    // so a page reads as its text however the pieces cut it, while every other line starts a
    // line of its own. A CR LF split between two pieces ends one line.
    void addData(const ShortString &piece, int lineEnds);
    // Adds characters `from` to `to` (from 1) of `raw` as one line of hexadecimal digits, cut
    // at 255; adds nothing when that range is empty.
    void addHex(const ShortString &raw, int from, int to);
    void clear();

    // Brings the view up to date now.
    void flush();

private:
    enum class Kind : std::uint8_t
    {
        Text,  // one line, a QString of m_texts
        Bytes, // UTF-8 bytes of m_bytes, any number of lines
        Hex    // one line, bytes of m_bytes spelt out as hexadecimal digits
    };
    // What one call added.
    struct Run
    {
        std::uint32_t at; // where its bytes start in m_bytes, or its index in m_texts
        std::uint16_t length;
        Kind kind;
        bool joined = false; // its first line continues the last line of the run before
    };

    void appendLines(const Run &run, QStringList &texts) const;
    void addBytes(const char *bytes, std::size_t length, Kind kind, int lines);
    // The text of the run after its last line end, or all of it.
    QString tail(const Run &run) const;
    void start();

    TransferLogView *m_view;
    std::vector<Run> m_runs;
    std::size_t m_lineCount = 0;
    std::vector<char> m_bytes; // the bytes of every line since the log was last emptied
    std::vector<QString> m_texts;
    std::size_t m_shown = 0; // runs of m_runs the view shows
    bool m_dataOpen = false; // the last run is data: the next piece of data continues its line
    bool m_dataEndsInCR = false;
    bool m_reset = false; // the view must be emptied before showing m_runs
    QTimer m_flushTimer;
};
