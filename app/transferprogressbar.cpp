// TransferProgressBar: a QProgressBar showing a TransferProgress.
#include "transferprogressbar.h"

TransferProgressBar::TransferProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setObjectName(QStringLiteral("Progress"));
    setAccessibleName(QStringLiteral("Transfer progress"));
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    hide();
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
}

void TransferProgressBar::end()
{
    hide();
}

void TransferProgressBar::setCounts(qint64 done, qint64 total)
{
    m_progress.update(done, total, m_clock.isValid() ? m_clock.elapsed() : 0);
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
