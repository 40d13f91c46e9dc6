// When and after how long a request the store asked to slow down (SlowDown, 503) is sent again.
#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <optional>

// Exponential back-off with jitter, as the stores ask: the pause before retry n (1 for the first)
// is drawn from the upper half of min(20 s, 0.5 s * 2^(n-1)), so retries spread out and never
// come at once; after MaxRetries the request fails with the store's answer.
class S3Backoff
{
public:
    static constexpr int MaxRetries = 6;
    static constexpr std::chrono::milliseconds Base{500};
    static constexpr std::chrono::milliseconds Cap{20000};

    // Whether an answer asks to be sent again later: SlowDown, or any 503 (the store is busy).
    static bool asksToRetry(int status, const QByteArray &code);
    // The pause before retry `retry`, `random` uniform over 32 bits (the caller's generator);
    // nullopt once there is no retry left.
    static std::optional<std::chrono::milliseconds> delay(int retry, std::uint32_t random);
};
