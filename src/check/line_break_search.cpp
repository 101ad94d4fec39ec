#include "check/line_break_search.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ROZORI_HAVE_SSE2 1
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

}  // namespace

const char* findLineBreak(const char* begin, const char* end) {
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
