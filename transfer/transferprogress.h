// TransferProgress: what a transfer has moved so far, as percent, rate and time left.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>

class TransferProgress
{
public:
    // A transfer begins: nothing moved, nothing measured.
    void start(std::int64_t nowMs);
    // The component's counts at `nowMs`: bytes moved and the bytes to move (negative when the
    // length is not known). A count that goes back (a transfer started again after a refusal)
    // starts the measure again.
    void update(std::int64_t done, std::int64_t total, std::int64_t nowMs);

    std::int64_t done() const { return m_done; }
    std::int64_t total() const { return m_total; }
    bool lengthKnown() const { return m_total >= 0; }
    // 0 to 100, or -1 when the length is not known.
    int percent() const;
    // Bytes a second over the last few seconds; 0 until a rate could be measured.
    double rate() const;
    // Whole seconds still needed at the current rate (rounded up), or -1 when unknown.
    std::int64_t secondsLeft() const;
    // One line for the progress bar: "46 MB of 200 MB (23%), 45.1 MB/s, 4 s left", without
    // the parts not known yet.
    QString text() const;

    // "512 bytes", "1.5 kB", "46.0 MB": decimal units, as the desktop's file manager shows them.
    static QString sizeText(std::int64_t bytes);
    // "4 s", "2 min 5 s", "1 h 3 min".
    static QString durationText(std::int64_t seconds);

private:
    std::int64_t m_done = 0;
    std::int64_t m_total = -1;
    std::deque<std::pair<std::int64_t, std::int64_t>> m_samples; // (time, bytes done)
};
