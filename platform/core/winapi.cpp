// The small Windows functions on Linux.
#include "winapi.h"

#include <cstdlib>
#include <ctime>

// Supplies a millisecond tick and a scaled division, neither keeping any state.
std::uint32_t GetTickCount()
{
    timespec now{};
    // This clock also counts time spent suspended.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = std::llabs(product);
    const long long divisor = std::llabs(static_cast<long long>(c));
    // Half the divisor is added to magnitudes: 5 * 3 / -2 gives (15 + 1) / 2 = 8, then -8.
    const long long rounded = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}
