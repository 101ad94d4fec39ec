/*
 * Pins the exact text a ConsoleWriter leaves on its device: the fixed number form, texts joined
 * without separators, line ends and colour changes. Each test drives a new writer over a recording
 * device and compares everything recorded with a literal. The colour test builds its own device,
 * because it needs one that shows colours.
 */
#include "console/console_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "recording_console.h"

namespace rozori {
namespace {

class ConsoleWriterTest : public ::testing::Test {
  protected:
    testing::RecordingConsole device;
    // Keeps a reference to device, so device is declared first and is destroyed last.
    ConsoleWriter console{device};
};

struct NumberCase {
    std::int32_t value;
    const char* printed;
};

void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.value;
}

class NumberFormTest : public ConsoleWriterTest,
                       public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberFormTest, PrintsBlankOrSignDigitsAndTrailingBlank) {
    console.writeNumber(GetParam().value);
    EXPECT_EQ(device.text(), GetParam().printed);
}

// The 32-bit minimum is the longest form: a sign, ten digits and the trailing blank make 12
// characters, within the writer's 16-byte buffer.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberFormTest,
    ::testing::Values(NumberCase{0, " 0 "}, NumberCase{62, " 62 "}, NumberCase{1200, " 1200 "},
                      NumberCase{-5, "-5 "},
                      NumberCase{std::numeric_limits<std::int16_t>::min(), "-32768 "},
                      NumberCase{std::numeric_limits<std::int32_t>::max(), " 2147483647 "},
                      NumberCase{std::numeric_limits<std::int32_t>::min(), "-2147483648 "}));

TEST_F(ConsoleWriterTest, WritesJoinWithoutSeparator) {
    console.write("Whew! ");
    console.write("ZEDEV.DAT");
    console.writeLine(" is a VALID DAT file!");
    EXPECT_EQ(device.text(), "Whew! ZEDEV.DAT is a VALID DAT file!\n");
}

TEST_F(ConsoleWriterTest, DotsStayOnOneLineUntilAnEmptyWriteLineEndsIt) {
    for (int dot = 0; dot < 5; ++dot) {
        console.write(".");
    }
    // The first empty line ends the row of dots, the second leaves a blank line below it.
    console.writeLine("");
    console.writeLine("");
    EXPECT_EQ(device.text(), ".....\n\n");
}

TEST_F(ConsoleWriterTest, NumberAfterABlankGivesADoubleBlank) {
    console.write("Unrecoverable error ");
    console.writeNumber(62);
    // writeNumber() brings its own blanks, so "62" gets two on each side: one from " 62 " and one
    // from the text next to it.
    console.write(" in line ");
    EXPECT_EQ(device.text(), "Unrecoverable error  62  in line ");
}

TEST_F(ConsoleWriterTest, WithoutColorOnTheDeviceAColorChangeWritesNothing) {
    // The writer still passes the change on; it is the device that leaves it out.
    console.setColor(TextColor::Magenta);
    console.write("x");
    EXPECT_EQ(device.text(), "x");
}

TEST(ConsoleWriterColorTest, SendsEachChangeOnceAndOnlyWhenTheColorChanges) {
    testing::RecordingConsole device(testing::RecordingConsole::Colors::Shown);
    ConsoleWriter console(device);
    console.writeLine("plain");
    console.setColor(TextColor::Magenta);
    console.write(".");
    // Equal to the colour the writer remembers, so nothing is sent and the two dots stay adjacent.
    console.setColor(TextColor::Magenta);
    console.write(".");
    console.setColor(TextColor::Red);
    EXPECT_EQ(device.text(), "plain\n\x1b[35m..\x1b[31m");
}

}  // namespace
}  // namespace rozori
