#include "console/console_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "console/stream_console.h"

namespace rozori {
namespace {

class ConsoleWriterTest : public ::testing::Test {
  protected:
    std::ostringstream out;
    StreamConsole device{out, "\n", ColorSequences::None};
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
    EXPECT_EQ(out.str(), GetParam().printed);
}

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
    EXPECT_EQ(out.str(), "Whew! ZEDEV.DAT is a VALID DAT file!\n");
}

TEST_F(ConsoleWriterTest, DotsStayOnOneLineUntilAnEmptyWriteLineEndsIt) {
    for (int dot = 0; dot < 5; ++dot) {
        console.write(".");
    }
    console.writeLine("");
    console.writeLine("");
    EXPECT_EQ(out.str(), ".....\n\n");
}

TEST_F(ConsoleWriterTest, NumberAfterABlankGivesADoubleBlank) {
    console.write("Unrecoverable error ");
    console.writeNumber(62);
    console.write(" in line ");
    EXPECT_EQ(out.str(), "Unrecoverable error  62  in line ");
}

TEST_F(ConsoleWriterTest, WithoutColorSequencesAColorChangeWritesNothing) {
    console.setColor(TextColor::Magenta);
    console.write("x");
    EXPECT_EQ(out.str(), "x");
    EXPECT_EQ(console.currentColor(), TextColor::Magenta);
}

TEST(StreamConsoleTest, KeepsTheConsolesColorUntilOneIsSet) {
    std::ostringstream out;
    {
        StreamConsole device(out, "\r\n", ColorSequences::Sgr);
        ConsoleWriter console(device);
        EXPECT_EQ(console.currentColor(), std::nullopt);
        console.writeLine("plain");
    }
    EXPECT_EQ(out.str(), "plain\r\n");
}

TEST(StreamConsoleTest, ShowsColorsAsSgrAndResetsThemWhenDone) {
    std::ostringstream out;
    {
        StreamConsole device(out, "\n", ColorSequences::Sgr);
        ConsoleWriter console(device);
        console.setColor(TextColor::Magenta);
        console.write(".");
        console.setColor(TextColor::Red);
        console.writeLine("");
    }
    EXPECT_EQ(out.str(), "\x1b[35m.\x1b[31m\n\x1b[0m");
}

TEST(StreamConsoleTest, MapsEveryPaletteIndexToItsSgrForeground) {
    const char* const expected[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                      "90", "94", "92", "96", "91", "95", "93", "97"};
    for (int index = 0; index < 16; ++index) {
        std::ostringstream out;
        StreamConsole device(out, "\n", ColorSequences::Sgr);
        device.showColor(static_cast<TextColor>(index));
        EXPECT_EQ(out.str(), std::string("\x1b[") + expected[index] + "m") << "index " << index;
    }
}

}  // namespace
}  // namespace rozori
