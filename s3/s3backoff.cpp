// The back-off rule for a store that asks for fewer requests.
#include "s3backoff.h"

#include <algorithm>

// Decides whether a refused request is sent again and how long to wait first; it keeps no state,
// so the caller counts the retries and supplies the random bits.
bool S3Backoff::asksToRetry(int status, const QByteArray &code)
{
    return status == 503 || code == "SlowDown";
}

std::optional<std::chrono::milliseconds> S3Backoff::delay(int retry, std::uint32_t random)
{
    if (retry < 1 || retry > MaxRetries)
        return std::nullopt;
    const std::int64_t ceiling = std::min<std::int64_t>(Cap.count(), Base.count() << (retry - 1));
    const std::int64_t half = ceiling / 2;
    // Retry 3 has ceiling 2000 and half 1000; a random of 2^31 adds 500, so the pause is 1500 ms.
    const std::int64_t spread = (ceiling - half) * std::int64_t(random) / (std::int64_t(1) << 32);
    return std::chrono::milliseconds(half + spread);
}
