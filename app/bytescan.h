// Scans the log makes of every piece a transfer moves, sixteen bytes at a time.
#pragma once

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ByteScan {

// Whether one of the bytes is below `limit`.
inline bool hasByteBelow(const char *bytes, int length, unsigned char limit)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i highest = _mm_set1_epi8(char(limit - 1));
    for (; i + 16 <= length; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        // A byte at most limit - 1 is its own minimum with it.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, highest), block)) != 0)
            return true;
    }
#endif
    for (; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) < limit)
            return true;
    return false;
}

// How many line ends the bytes hold, CR LF, CR and LF each counting as one.
inline int countLineEnds(const char *bytes, int length)
{
    int count = 0;
    unsigned afterCr = 0; // the byte before the next one is a CR
    int i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; i + 16 <= length; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const auto crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
        const auto lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        // An LF right after a CR ends no line of its own.
        const unsigned pairs = ((crs << 1) | afterCr) & lfs;
        count += std::popcount(crs) + std::popcount(lfs) - std::popcount(pairs);
        afterCr = crs >> 15;
    }
#endif
    for (; i < length; ++i) {
        const char c = bytes[i];
        count += c == '\r' || (c == '\n' && !afterCr);
        afterCr = c == '\r';
    }
    return count;
}

} // namespace ByteScan
