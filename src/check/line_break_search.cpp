#include "check/line_break_search.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ROZORI_HAVE_SSE2 1
#endif
// AVX2 where the processor has it, chosen when the search runs: the build
// itself targets every x86-64.
#if ROZORI_HAVE_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include "platform/processor_features.h"
#define ROZORI_HAVE_AVX2 1
#endif

namespace rozori {
namespace {

bool isLineBreak(char byte) {
    return byte == carriageReturn || byte == lineFeed || byte == endOfFileMark;
}

#if ROZORI_HAVE_SSE2
__m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A bit per byte of the 16 at `at`: set where one of the three bytes stands.
std::uint64_t breaksIn16(const char* at) {
    const __m128i bytes = load(at);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(carriageReturn)),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8(lineFeed))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(endOfFileMark)));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

// Whether any of the 64 bytes at `at` is 0x1A or below. All three line-break
// bytes are, and ordinary text has few others there (a tab, say), so this
// cheap test rules out most blocks of a long line: one unsigned minimum over
// the block, then a single comparison.
bool mayHoldBreak64(const char* at) {
    const __m128i lowest = _mm_min_epu8(_mm_min_epu8(load(at), load(at + 16)),
                                        _mm_min_epu8(load(at + 32), load(at + 48)));
    const __m128i mark = _mm_set1_epi8(endOfFileMark);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(lowest, mark), mark)) != 0;
}

std::uint64_t breaksIn64(const char* at) {
    return breaksIn16(at) | (breaksIn16(at + 16) << 16) | (breaksIn16(at + 32) << 32) |
           (breaksIn16(at + 48) << 48);
}
#endif

#if ROZORI_HAVE_AVX2
#define ROZORI_AVX2 __attribute__((target("avx2")))

ROZORI_AVX2 inline __m256i load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The 32-byte form of mayHoldBreak64's test, on a minimum already taken.
ROZORI_AVX2 inline bool mayHoldBreak(__m256i lowest) {
    const __m256i mark = _mm256_set1_epi8(endOfFileMark);
    const __m256i atOrBelow = _mm256_cmpeq_epi8(_mm256_max_epu8(lowest, mark), mark);
    return _mm256_testz_si256(atOrBelow, atOrBelow) == 0;
}

ROZORI_AVX2 inline std::uint64_t breaksIn32(const char* at) {
    const __m256i bytes = load32(at);
    const __m256i hits =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(carriageReturn)),
                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(lineFeed))),
                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(endOfFileMark)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

ROZORI_AVX2 inline std::uint64_t breaksIn64Avx2(const char* at) {
    return breaksIn32(at) | (breaksIn32(at + 32) << 32);
}

// The search below, 128 bytes a turn while no byte there is low enough to be
// a break (a long line's text, where the time goes), then 64: the break, or
// null with `begin` moved on to the last bytes, fewer than 64.
ROZORI_AVX2 const char* findInBlocksAvx2(const char*& begin, const char* end) {
    for (; end - begin >= 128; begin += 128) {
        const __m256i first = _mm256_min_epu8(load32(begin), load32(begin + 32));
        const __m256i second = _mm256_min_epu8(load32(begin + 64), load32(begin + 96));
        if (!mayHoldBreak(_mm256_min_epu8(first, second))) {
            continue;
        }
        if (const std::uint64_t breaks = breaksIn64Avx2(begin); breaks != 0) {
            return begin + std::countr_zero(breaks);
        }
        if (const std::uint64_t breaks = breaksIn64Avx2(begin + 64); breaks != 0) {
            return begin + 64 + std::countr_zero(breaks);
        }
    }
    if (end - begin >= 64) {
        if (const std::uint64_t breaks = breaksIn64Avx2(begin); breaks != 0) {
            return begin + std::countr_zero(breaks);
        }
        begin += 64;
    }
    return nullptr;
}
#endif

}  // namespace

const char* findLineBreak(const char* begin, const char* end) {
#if ROZORI_HAVE_AVX2
    if (processorRunsAvx2()) {
        if (const char* const found = findInBlocksAvx2(begin, end); found != nullptr) {
            return found;
        }
    }
#endif
    return findLineBreakWithoutAvx2(begin, end);
}

const char* findLineBreakWithoutAvx2(const char* begin, const char* end) {
#if ROZORI_HAVE_SSE2
    for (; end - begin >= 64; begin += 64) {
        if (mayHoldBreak64(begin)) {
            if (const std::uint64_t breaks = breaksIn64(begin); breaks != 0) {
                return begin + std::countr_zero(breaks);
            }
        }
    }
    for (; end - begin >= 16; begin += 16) {
        if (const std::uint64_t breaks = breaksIn16(begin); breaks != 0) {
            return begin + std::countr_zero(breaks);
        }
    }
#endif
    for (; begin != end; ++begin) {
        if (isLineBreak(*begin)) {
            return begin;
        }
    }
    return end;
}

}  // namespace rozori
