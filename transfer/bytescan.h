// Scans the log makes of every piece a transfer moves, sixteen or thirty-two bytes at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace ByteScan {

// How many line ends the bytes hold, CR LF, CR and LF each counting as one; `raw` is set when
// one of them is below 9 (a report's raw data), in the same pass. Sixteen bytes at a time, on
// any x86-64 processor.
inline int scanText16(const char *bytes, int length, bool &raw)
{
    int count = 0;
    raw = false;
    unsigned afterCr = 0; // the byte before the next one is a CR
    int i = 0;
#if defined(__SSE2__)
    // Each byte's lane counts the line ends found there (a CR, or an LF not right after a CR),
    // at most one a block: summed before a lane could overflow, and at the end.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    const __m128i highestText = _mm_set1_epi8(8);
    __m128i lanes = zero, crsBefore = zero, below = zero;
    const auto sum = [&] {
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        lanes = zero;
    };
    // `fresh` marks the lanes not counted yet.
    const auto take = [&](__m128i block, __m128i fresh) {
        // Looking at a byte again cannot change whether one is below 9: no mask here.
        below = _mm_or_si128(below, _mm_cmpeq_epi8(_mm_min_epu8(block, highestText), block));
        const __m128i crs = _mm_cmpeq_epi8(block, cr), lfs = _mm_cmpeq_epi8(block, lf);
        // The CR flags one byte on, the last of the block before coming first.
        const __m128i crsOn = _mm_or_si128(_mm_slli_si128(crs, 1), _mm_srli_si128(crsBefore, 15));
        // A flag is -1: a CR or an LF adds one, an LF after a CR takes its one away again.
        lanes = _mm_add_epi8(
            _mm_sub_epi8(_mm_sub_epi8(lanes, _mm_and_si128(crs, fresh)), _mm_and_si128(lfs, fresh)),
            _mm_and_si128(_mm_and_si128(crsOn, lfs), fresh));
        crsBefore = crs;
    };
    const __m128i all = _mm_cmpeq_epi8(zero, zero);
    for (int blocks = 1; i + 16 <= length; i += 16, ++blocks) {
        take(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)), all);
        if (blocks % 128 == 0)
            sum();
    }
    if (i < length && length >= 16) {
        // The rest as the block ending at the last byte, its lanes counted already left out;
        // the byte before the first fresh one is in the block itself.
        static constexpr char freshFrom[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                               0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        take(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + length - 16)),
             _mm_loadu_si128(reinterpret_cast<const __m128i *>(freshFrom + (length - i))));
        i = length;
    }
    sum();
    afterCr = unsigned(_mm_movemask_epi8(crsBefore)) >> 15;
    raw = _mm_movemask_epi8(below) != 0;
#endif
    for (; i < length; ++i) {
        const char c = bytes[i];
        count += c == '\r' || (c == '\n' && !afterCr);
        afterCr = c == '\r';
        raw = raw || static_cast<unsigned char>(c) < 9;
    }
    return count;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BYTESCAN_HAS_SCAN32 1
// Where a scan of 32-byte blocks stands.
struct Scan32
{
    unsigned below = 0;    // the bytes below 9 seen so far, as a bit mask
    unsigned crBefore = 0; // the last byte of the block before was a CR
    int count = 0;

    // Takes the 32 bytes at `at`; `fresh` marks those not counted yet.
    __attribute__((target("avx2,popcnt"))) void take(const char *at, unsigned fresh)
    {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        // A byte at most 8 is its own minimum with 8.
        below |= fresh & unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                             _mm256_min_epu8(block, _mm256_set1_epi8(8)), block)));
        const unsigned crs =
            unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\r'))));
        const unsigned lfs =
            unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n'))));
        // An LF right after a CR ends the CR's line, not one of its own.
        const unsigned lineEnds = crs | (lfs & ~((crs << 1) | crBefore));
        count += __builtin_popcount(lineEnds & fresh);
        crBefore = crs >> 31;
    }
};

// The same as scanText16, thirty-two bytes at a time as bit masks, on a processor with AVX2.
__attribute__((target("avx2,popcnt"))) inline int scanText32(const char *bytes, int length,
                                                             bool &raw)
{
    if (length < 32)
        return scanText16(bytes, length, raw);
    Scan32 scan;
    int i = 0;
    for (; i + 32 <= length; i += 32)
        scan.take(bytes + i, ~0u);
    // The rest as the block ending at the last byte, the bytes counted already left out: the
    // byte before the first fresh one is in that block itself.
    if (i < length)
        scan.take(bytes + length - 32, ~0u << (32 - (length - i)));
    raw = scan.below != 0;
    return scan.count;
}
#endif

// Whether a word holds a byte below 14 (a CR, an LF or raw data): a high bit is left where one
// is, exact for a limit up to 128.
template <typename Word> bool wordHasControl(const char *at)
{
    constexpr Word ones = Word(0x0101010101010101u), highs = Word(0x8080808080808080u);
    Word word;
    std::memcpy(&word, at, sizeof word);
    return ((word - ones * 14) & ~word & highs) != 0;
}

// Whether one of fewer than 32 bytes is below 14, a word at a time; the last word ends at the
// last byte and may look at some bytes again.
inline bool shortHasControl(const char *bytes, int length)
{
    if (length >= 8) {
        for (int i = 0; i + 8 <= length; i += 8)
            if (wordHasControl<std::uint64_t>(bytes + i))
                return true;
        return wordHasControl<std::uint64_t>(bytes + length - 8);
    }
    if (length >= 4)
        return wordHasControl<std::uint32_t>(bytes) ||
               wordHasControl<std::uint32_t>(bytes + length - 4);
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) < 14)
            return true;
    return false;
}

// scanText16 or scanText32, whichever this processor runs faster; every piece a transfer moves
// passes here. (On pieces just read the wide one takes 0.6 times as long, some 18 ms per 100 MB
// through the window: docs/BENCHMARKS.md.)
inline int scanText(const char *bytes, int length, bool &raw)
{
    // Most short texts, a header's trace among them, are one line of plain text.
    if (length < 32 && !shortHasControl(bytes, length)) {
        raw = false;
        return 0;
    }
#if defined(BYTESCAN_HAS_SCAN32)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (wide)
        return scanText32(bytes, length, raw);
#endif
    return scanText16(bytes, length, raw);
}

// How many line ends the bytes hold, CR LF, CR and LF each counting as one.
inline int countLineEnds(const char *bytes, int length)
{
    bool raw = false;
    return scanText(bytes, length, raw);
}

} // namespace ByteScan
