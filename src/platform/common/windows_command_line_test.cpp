#include "platform/common/windows_command_line.h"

#include <gtest/gtest.h>

namespace rozori {
namespace {

struct TailCase {
    const char* commandLine;
    const char* tail;
};

void PrintTo(const TailCase& c, std::ostream* out) {
    *out << c.commandLine;
}

class WindowsCommandLineTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(WindowsCommandLineTest, TakesTheRawTextAfterTheProgramName) {
    EXPECT_EQ(commandTailOfWindowsCommandLine(GetParam().commandLine), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, WindowsCommandLineTest,
    ::testing::Values(TailCase{"rozori", ""}, TailCase{"\"rozori\"", ""},
                      TailCase{"rozori.exe c:\\data\\zedev.dat", "c:\\data\\zedev.dat"},
                      TailCase{"rozori.exe   zedev.dat  ", "zedev.dat  "},
                      TailCase{"rozori.exe\tzedev.dat", "zedev.dat"}, TailCase{"rozori /?", "/?"},
                      // A quoted program name may hold blanks.
                      TailCase{"\"C:\\Program Files\\Rozori\\rozori.exe\" zedev.dat", "zedev.dat"},
                      // As in the C runtime, the name runs on to a blank after its quote.
                      TailCase{"\"C:\\Program Files\\rozori.exe\"zedev.dat", ""},
                      // Quotes go, inner blanks stay as typed.
                      TailCase{"rozori \"C:\\My Data\\zedev.dat\"", "C:\\My Data\\zedev.dat"},
                      TailCase{"rozori \"  a  b\" c", "  a  b c"},
                      TailCase{"rozori zedev.dat second", "zedev.dat second"},
                      TailCase{"\"rozori.exe zedev.dat", ""},
                      // A name that does not begin with a quote ends at its first
                      // blank, quotes or not: the rest is the tail.
                      TailCase{"C:\\\"My Tools\"\\rozori.exe C:\\data\\zedev.dat",
                               "Tools\\rozori.exe C:\\data\\zedev.dat"}));

}  // namespace
}  // namespace rozori
