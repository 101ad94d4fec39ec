/*
 * Compares both clock texts with literal strings, one moment per case, covering zero padding,
 * field order and clamping.
 */
#include "console/clock.h"

#include <gtest/gtest.h>

namespace rozori {
namespace {

struct ClockCase {
    LocalDateTime moment;
    const char* time;
    const char* date;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its expected
// texts.
void PrintTo(const ClockCase& c, std::ostream* out) {
    *out << c.time << " on " << c.date;
}

class ClockTextTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTextTest, HasFixedWidthFields) {
    EXPECT_EQ(timeText(GetParam().moment), GetParam().time);
    EXPECT_EQ(dateText(GetParam().moment), GetParam().date);
}

// Moments run from year down to second. In the last case year 123456 becomes 9999, month -1 and
// minute -3 become 00, and day and hour 100 become 99.
INSTANTIATE_TEST_SUITE_P(
    Moments, ClockTextTest,
    ::testing::Values(ClockCase{{2026, 12, 22, 18, 24, 16}, "18:24:16", "12-22-2026"},
                      ClockCase{{2027, 1, 2, 7, 5, 9}, "07:05:09", "01-02-2027"},
                      ClockCase{{2000, 2, 29, 0, 0, 0}, "00:00:00", "02-29-2000"},
                      ClockCase{{999, 3, 4, 23, 59, 59}, "23:59:59", "03-04-0999"},
                      // Out-of-range readings never widen the texts.
                      ClockCase{{123456, -1, 100, 100, -3, 7}, "99:00:07", "00-99-9999"}));

}  // namespace
}  // namespace rozori
