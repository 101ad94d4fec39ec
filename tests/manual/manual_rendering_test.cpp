// The manual as its readers get it: the man page as man(1) shows it and the
// Windows manual as the zip holds it, both rendered from doc/rozori.1 by
// cmake/ManualText.cmake at build time. Every message the tool can show must
// stand in each of them whole, on one line, with its placeholders marked.
// The messages are not typed here: they are what the tool's own displays
// print, run by runTool over files in memory, one run for each outcome.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_clock.h"
#include "front/entry.h"
#include "memory_file_system.h"
#include "recording_console.h"

namespace rozori {
namespace {

// What a run shows for each placeholder, chosen so that none of them can be
// mistaken for another or for the fixed text around it.
constexpr std::string_view shownDataPath = "PLACE\\ZEDEV.DAT";
constexpr std::string_view shownCopyPath = "PLACE\\ZEDEV.NEW";
const LocalDateTime moment = {2026, 12, 23, 14, 3, 27};
constexpr ErrorCode failedCode = ErrorCode::DiskFull;  // Shown as " 61 ".
constexpr std::string_view failedStep = " 10 ";        // Creating the copy.

void replaceAll(std::string& text, std::string_view shown, std::string_view placeholder) {
    for (std::size_t at = text.find(shown); at != std::string::npos;
         at = text.find(shown, at + placeholder.size())) {
        text.replace(at, shown.size(), placeholder);
    }
}

// A message line with its placeholders as the renderings mark them.
std::string withPlaceholders(std::string line) {
    replaceAll(line, timeText(moment), "<HH:MM:SS>");
    replaceAll(line, dateText(moment), "<MM-DD-YYYY>");
    std::string code(1, ' ');
    code += std::to_string(static_cast<int>(failedCode));
    code += ' ';
    replaceAll(line, code, " <code> ");
    replaceAll(line, failedStep, " <step> ");
    replaceAll(line, shownDataPath, "<path>");
    replaceAll(line, shownCopyPath, "<copy>");
    return line;
}

struct Run {
    const char* commandTail;
    bool dataFileThere;
    int dataLines;  // Seven a record.
    testing::FileFaults faults;
};

// One run for each outcome: usage, bad name, not found, valid, repaired,
// unrecoverable.
const std::vector<Run> runs = {
    {"/?", false, 0, {}},
    {"NOT A DATA FILE", false, 0, {}},
    {"place\\zedev.dat", false, 0, {}},
    {"place\\zedev.dat", true, 14, {}},
    {"place\\zedev.dat", true, 10, {}},
    {"place\\zedev.dat", true, 7, {.createFails = failedCode}},
};

// Every line the tool shows in those runs, without the progress dots.
std::set<std::string> messagesOfTheTool() {
    std::set<std::string> messages;
    for (const Run& run : runs) {
        testing::MemoryFileSystem files;
        if (run.dataFileThere) {
            std::string data;
            for (int line = 1; line <= run.dataLines; ++line) {
                data += "line " + std::to_string(line) + "\r\n";
            }
            files.files[run.commandTail] = data;
        }
        files.faults = run.faults;
        testing::RecordingConsole device;
        ConsoleWriter console(device);
        const testing::FixedClock clock(moment);
        runTool(run.commandTail, {console, clock, files});

        std::istringstream lines(device.text());
        for (std::string line; std::getline(lines, line);) {
            line.erase(0, line.find_first_not_of('.'));
            if (!line.empty()) {
                messages.insert(withPlaceholders(line));
            }
        }
    }
    return messages;
}

struct Rendering {
    const char* name;
    const char* path;  // Empty where the build had no groff to render it.
    std::string_view lineEnd;
};

void PrintTo(const Rendering& rendering, std::ostream* out) {
    *out << rendering.name;
}

std::string contentOf(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> linesOf(const std::string& text, std::string_view lineEnd) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find(lineEnd); end != std::string::npos;
         end = text.find(lineEnd, start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + lineEnd.size();
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

class ManualRenderingTest : public ::testing::TestWithParam<Rendering> {
  protected:
    void SetUp() override {
        if (std::string_view(GetParam().path).empty()) {
            GTEST_SKIP() << "groff is missing, so the manual was not rendered for this test: "
                            "install groff-base (sudo apt-get install groff-base) and build again";
        }
        text_ = contentOf(GetParam().path);
        ASSERT_FALSE(text_.empty()) << GetParam().path;
        lines_ = linesOf(text_, GetParam().lineEnd);
    }

    [[nodiscard]] bool onOneLine(const std::string& text) const {
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string text_;
    std::vector<std::string> lines_;
};

TEST_P(ManualRenderingTest, ShowsEveryMessageOfTheToolWhole) {
    const std::set<std::string> messages = messagesOfTheTool();
    // Usage, bad name, the banner they share, the checking line, valid,
    // repaired and its closing line, not found, unrecoverable: if a run
    // stopped showing one, the comparison below would prove less.
    EXPECT_EQ(messages.size(), 9U) << ::testing::PrintToString(messages);
    for (const std::string& message : messages) {
        EXPECT_TRUE(onOneLine(message)) << "not found whole: \"" << message << "\"";
    }
}

// A line end of the other kind would show in Notepad, or as ^M in a pager.
TEST_P(ManualRenderingTest, EndsEveryLineAsItsSystemDoes) {
    const bool crlf = GetParam().lineEnd == "\r\n";
    for (std::size_t at = text_.find('\n'); at != std::string::npos;
         at = text_.find('\n', at + 1)) {
        ASSERT_EQ(at > 0 && text_[at - 1] == '\r', crlf) << "the line end at byte " << at;
    }
    EXPECT_TRUE(text_.ends_with(GetParam().lineEnd));
    // It opens with its first section, not with blank lines.
    EXPECT_EQ(lines_.front(), "NAME");
}

INSTANTIATE_TEST_SUITE_P(
    Manuals, ManualRenderingTest,
    ::testing::Values(Rendering{"ManPage", ROZORI_MAN_PAGE_TEXT, "\n"},
                      Rendering{"WindowsManual", ROZORI_WINDOWS_MANUAL_TEXT, "\r\n"}),
    [](const ::testing::TestParamInfo<Rendering>& info) { return info.param.name; });

// What only one of the systems has stays out of the other's manual: the
// shells, paths and commands of each, and what only Linux does.
struct ForeignText {
    const char* name;
    const char* path;
    std::vector<std::string> words;
};

void PrintTo(const ForeignText& foreign, std::ostream* out) {
    *out << foreign.name;
}

class ForeignTextTest : public ::testing::TestWithParam<ForeignText> {};

TEST_P(ForeignTextTest, NamesNothingOfTheOtherSystem) {
    const ForeignText& foreign = GetParam();
    if (std::string_view(foreign.path).empty()) {
        GTEST_SKIP() << "groff is missing, so the manual was not rendered for this test: "
                        "install groff-base (sudo apt-get install groff-base) and build again";
    }
    const std::string text = contentOf(foreign.path);
    ASSERT_FALSE(text.empty()) << foreign.path;
    for (const std::string& word : foreign.words) {
        EXPECT_EQ(text.find(word), std::string::npos) << "names \"" << word << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Manuals, ForeignTextTest,
    ::testing::Values(ForeignText{"WindowsManual",
                                  ROZORI_WINDOWS_MANUAL_TEXT,
                                  {"$ rozori", "/home/", "/usr/",   "mv ",   "cp(1)",  "mv(1)",
                                   "ulimit",   "chattr", "TERM",    "umask", "sticky", "signal",
                                   "SIGKILL",  "/proc",  "kernel",  "xfs",   "btrfs",  "FUSE",
                                   "POSIX",    "Linux",  "terminal"}},
                      ForeignText{"ManPage",
                                  ROZORI_MAN_PAGE_TEXT,
                                  {"cmd.exe", "PowerShell", "C:\\", "%ERRORLEVEL%", "Ctrl+",
                                   "console", "folder", "Windows"}}),
    [](const ::testing::TestParamInfo<ForeignText>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori
