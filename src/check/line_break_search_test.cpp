#include "check/line_break_search.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace rozori {
namespace {

using Search = const char* (*)(const char*, const char*);

// Every length and every position, so that both the wide loops and the tail
// loop, and each lane of a wide step, are covered, in the search this
// processor runs and in the one for processors without AVX2. A filler of
// tabs passes the quick test for low bytes everywhere, so the exact test
// decides each block.
class LineBreakPositionTest : public ::testing::TestWithParam<std::tuple<Search, char>> {};

TEST_P(LineBreakPositionTest, FindsTheFirstBreakAtAnyPosition) {
    const auto [findLineBreak, filler] = GetParam();
    for (const char target : {carriageReturn, lineFeed, endOfFileMark}) {
        for (std::size_t length = 1; length <= 300; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, filler);
                text[at] = target;
                if (at + 1 < length) {
                    text[length - 1] = lineFeed;  // A later break must not win.
                }
                const char* const found = findLineBreak(text.data(), text.data() + length);
                ASSERT_EQ(found - text.data(), static_cast<long>(at))
                    << "byte " << int(target) << " length " << length;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fillers, LineBreakPositionTest,
                         ::testing::Combine(::testing::Values(&findLineBreak,
                                                              &findLineBreakWithoutAvx2),
                                            ::testing::Values('x', '\t', '\xff')));

TEST(LineBreakSearchTest, IgnoresNeighbouringAndHighBitBytes) {
    // Bytes next to the three that matter, and the three with the high bit set.
    std::string text = "\x09\x0b\x0c\x0e\x19\x1b\x8a\x8d\x9a";
    text += std::string(1, '\0');
    for (int copies = 0; copies < 4; ++copies) {
        text += text;
    }
    for (const Search search : {&findLineBreak, &findLineBreakWithoutAvx2}) {
        EXPECT_EQ(search(text.data(), text.data() + text.size()), text.data() + text.size());
    }
}

TEST(LineBreakSearchTest, EmptyRangeHasNoBreak) {
    const char* const nothing = "";
    EXPECT_EQ(findLineBreak(nothing, nothing), nothing);
}

}  // namespace
}  // namespace rozori
