// TransferProgress: the arithmetic behind the window's progress bar, with no widget in it.
#include "transferprogress.h"

#include <QLocale>

#include <cmath>

namespace {
// The rate is measured over this much of the recent past, so it follows a change of speed
// within seconds but does not jump with every piece.
constexpr std::int64_t RateWindowMs = 3000;
// Below this span a rate would be noise.
constexpr std::int64_t ShortestSpanMs = 200;
} // namespace

void TransferProgress::start(std::int64_t nowMs)
{
    m_done = 0;
    m_total = -1;
    m_samples.clear();
    m_samples.emplace_back(nowMs, 0);
}

void TransferProgress::update(std::int64_t done, std::int64_t total, std::int64_t nowMs)
{
    if (done < m_done)
        m_samples.clear();
    m_done = done;
    m_total = total < 0 ? -1 : total;
    m_samples.emplace_back(nowMs, done);
    // Keep one sample older than the window, so that the span always covers it.
    while (m_samples.size() > 2 && nowMs - m_samples[1].first >= RateWindowMs)
        m_samples.pop_front();
}

int TransferProgress::percent() const
{
    if (m_total < 0)
        return -1;
    if (m_total == 0 || m_done >= m_total)
        return 100;
    return int(m_done * 100 / m_total);
}

double TransferProgress::rate() const
{
    if (m_samples.size() < 2)
        return 0;
    const auto &[firstTime, firstBytes] = m_samples.front();
    const auto &[lastTime, lastBytes] = m_samples.back();
    const std::int64_t span = lastTime - firstTime;
    if (span < ShortestSpanMs)
        return 0;
    return double(lastBytes - firstBytes) * 1000.0 / double(span);
}

std::int64_t TransferProgress::secondsLeft() const
{
    if (m_total < 0)
        return -1;
    if (m_done >= m_total)
        return 0;
    const double perSecond = rate();
    if (perSecond <= 0)
        return -1;
    return std::int64_t(std::ceil(double(m_total - m_done) / perSecond));
}

QString TransferProgress::text() const
{
    QString line = sizeText(m_done);
    if (m_total >= 0)
        line += QStringLiteral(" of %1 (%2%)").arg(sizeText(m_total)).arg(percent());
    const double perSecond = rate();
    if (perSecond > 0)
        line += QStringLiteral(", %1/s").arg(sizeText(std::int64_t(perSecond)));
    const std::int64_t left = secondsLeft();
    if (left > 0)
        line += QStringLiteral(", %1 left").arg(durationText(left));
    return line;
}

QString TransferProgress::sizeText(std::int64_t bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString TransferProgress::durationText(std::int64_t seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}
