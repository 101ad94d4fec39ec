#include "check/line_break_search.h"

#include <bit>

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
// A bit per byte of the 16 at `at`: set where one of the three bytes stands.
unsigned breaksIn(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(carriageReturn)),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8(lineFeed))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(endOfFileMark)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

}  // namespace

const char* findLineBreak(const char* begin, const char* end) {
#if ROZORI_HAVE_SSE2
    // Sixteen bytes at a time; long lines are where the time goes.
    constexpr long width = 16;
    while (end - begin >= 2 * width) {
        const unsigned low = breaksIn(begin);
        const unsigned high = breaksIn(begin + width);
        if ((low | high) != 0) {
            const unsigned both = low | (high << width);
            return begin + std::countr_zero(both);
        }
        begin += 2 * width;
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
