/*
 * Checks, through a callback that records each write, when HeldText hands text on and in what
 * pieces. Small texts gather until a flush; text that does not fit first pushes out what is held.
 */
#include "console/held_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rozori {
namespace {

class Writes {
  public:
    // Copies the text, because the view may point into HeldText's buffer, which later adds
    // overwrite.
    void operator()(std::string_view text) { seen.emplace_back(text); }
    std::vector<std::string> seen;
};

TEST(HeldTextTest, WritesWhatIsHeldInOneGoWhenFlushed) {
    HeldText held;
    Writes writes;
    for (int dot = 0; dot < 80; ++dot) {
        held.add(".", writes);
    }
    EXPECT_TRUE(writes.seen.empty());
    held.flush(writes);
    EXPECT_EQ(writes.seen, std::vector<std::string>{std::string(80, '.')});
}

// Text keeps its order however it is split into writes.
TEST(HeldTextTest, WritesOutWhatIsHeldBeforeTextThatDoesNotFit) {
    HeldText held;
    Writes writes;
    const std::string nearlyFull(HeldText::capacity - 1, 'a');
    const std::string tooLong(HeldText::capacity + 1, 'c');
    held.add(nearlyFull, writes);
    // With 1023 of 1024 bytes held, two more do not fit: the held ones go out and "bb" takes their
    // place.
    held.add("bb", writes);
    EXPECT_EQ(writes.seen, std::vector<std::string>{nearlyFull});
    // At 1025 bytes this cannot fit even an empty buffer, so "bb" goes out and then this text
    // directly.
    held.add(tooLong, writes);
    held.add("d", writes);
    held.flush(writes);
    EXPECT_EQ(writes.seen, (std::vector<std::string>{nearlyFull, "bb", tooLong, "d"}));
}

}  // namespace
}  // namespace rozori
