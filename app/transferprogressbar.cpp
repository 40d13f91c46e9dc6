// TransferProgressBar: a QProgressBar fed by a TransferProgress on a timer.
#include "transferprogressbar.h"

namespace {
// Often enough to look alive, rarely enough to cost a transfer nothing.
constexpr int RefreshMs = 250;
} // namespace

TransferProgressBar::TransferProgressBar(std::function<Counts()> read, QWidget *parent)
    : QProgressBar(parent)
    , m_read(std::move(read))
{
    setObjectName(QStringLiteral("Progress"));
    setAccessibleName(QStringLiteral("Transfer progress"));
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    hide();
    m_tick.setInterval(RefreshMs);
    connect(&m_tick, &QTimer::timeout, this, &TransferProgressBar::refresh);
}

void TransferProgressBar::begin()
{
    m_clock.start();
    m_progress.start(0);
    // Empty until the counts say more: a busy bar only for a body of unknown length, as its
    // animation repaints the bar many times a second.
    setRange(0, 100);
    setValue(0);
    setAccessibleDescription(text());
    show();
    m_tick.start();
}

void TransferProgressBar::end()
{
    if (m_tick.isActive())
        refresh();
    m_tick.stop();
    hide();
}

void TransferProgressBar::refresh()
{
    const Counts counts = m_read ? m_read() : Counts{};
    m_progress.update(counts.done, counts.total, m_clock.elapsed());
    if (m_progress.lengthKnown()) {
        setRange(0, 100);
        setValue(m_progress.percent());
    } else if (m_progress.done() > 0) {
        setRange(0, 0);
    }
    setAccessibleDescription(text());
    update(); // the text may change while the value does not
}

QString TransferProgressBar::text() const
{
    return m_progress.text();
}
