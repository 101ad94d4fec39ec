#include "platform/standard_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console_writer.h"
#include "pseudo_terminal.h"

namespace rozori {
namespace {

enum class Output { Terminal, Pipe };

using Environment = std::vector<std::pair<const char*, std::optional<std::string>>>;

// What the process's own console shows of `print` when standard output is a
// terminal (raw, so its bytes arrive untouched) or a pipe, under the given
// environment. Standard output is put back afterwards.
std::string shown(Output output, const Environment& environment,
                  const std::function<void(ConsoleWriter&)>& print) {
    int reading = -1;
    int writing = -1;
    if (output == Output::Terminal) {
        termios raw{};
        ::cfmakeraw(&raw);
        EXPECT_EQ(::openpty(&reading, &writing, nullptr, &raw, nullptr), 0);
    } else {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        reading = ends[0];
        writing = ends[1];
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const auto& [name, value] : environment) {
        const char* before = std::getenv(name);
        saved.emplace_back(name, before == nullptr ? std::nullopt : std::optional(before));
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    const int standardOutput = ::dup(STDOUT_FILENO);
    ::dup2(writing, STDOUT_FILENO);
    {
        StandardConsole device;
        ConsoleWriter console(device);
        print(console);
    }
    ::dup2(standardOutput, STDOUT_FILENO);
    ::close(standardOutput);
    ::close(writing);
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ::fcntl(reading, F_SETFL, O_NONBLOCK);
    std::string bytes;
    char buffer[4096];
    for (ssize_t count = 0; (count = ::read(reading, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(reading);
    return bytes;
}

void checkingThenValid(ConsoleWriter& console) {
    console.setColor(TextColor::Magenta);
    console.write(".");
    console.setColor(TextColor::Red);
    console.writeLine("");
}

const Environment colorAllowed = {{"NO_COLOR", std::nullopt}, {"TERM", "xterm"}};

TEST(StandardConsoleTest, ShowsColorsOnATerminalAndPutsItsOwnBackAtTheEnd) {
    SKIP_WITHOUT_PSEUDO_TERMINAL();
    EXPECT_EQ(shown(Output::Terminal, colorAllowed, checkingThenValid),
              "\x1b[35m.\x1b[31m\n\x1b[0m");
}

TEST(StandardConsoleTest, LeavesTheTerminalsColorAloneUntilOneIsSet) {
    SKIP_WITHOUT_PSEUDO_TERMINAL();
    EXPECT_EQ(shown(Output::Terminal, colorAllowed,
                    [](ConsoleWriter& console) { console.writeLine("plain"); }),
              "plain\n");
}

struct RefusalCase {
    const char* name;
    Output output;
    Environment environment;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class ColorRefusedTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ColorRefusedTest, WritesTheTextAlone) {
    if (GetParam().output == Output::Terminal) {
        SKIP_WITHOUT_PSEUDO_TERMINAL();
    }
    EXPECT_EQ(shown(GetParam().output, GetParam().environment, checkingThenValid), ".\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ColorRefusedTest,
    ::testing::Values(
        RefusalCase{"Pipe", Output::Pipe, colorAllowed},
        RefusalCase{"NoColor", Output::Terminal, {{"NO_COLOR", "1"}, {"TERM", "xterm"}}},
        RefusalCase{
            "DumbTerminal", Output::Terminal, {{"NO_COLOR", std::nullopt}, {"TERM", "dumb"}}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(StandardConsoleTest, EmptyNoColorRefusesNothing) {
    SKIP_WITHOUT_PSEUDO_TERMINAL();
    EXPECT_EQ(shown(Output::Terminal, {{"NO_COLOR", ""}, {"TERM", "xterm"}}, checkingThenValid),
              "\x1b[35m.\x1b[31m\n\x1b[0m");
}

TEST(StandardConsoleTest, MapsEveryPaletteIndexToItsSgrForeground) {
    SKIP_WITHOUT_PSEUDO_TERMINAL();
    const char* const expected[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                      "90", "94", "92", "96", "91", "95", "93", "97"};
    for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(shown(Output::Terminal, colorAllowed,
                        [index](ConsoleWriter& console) {
                            console.setColor(static_cast<TextColor>(index));
                        }),
                  std::string("\x1b[") + expected[index] + "m\x1b[0m")
            << "index " << index;
    }
}

}  // namespace
}  // namespace rozori
