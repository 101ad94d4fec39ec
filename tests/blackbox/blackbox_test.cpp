// Runs the built tool in a fresh directory and checks everything it leaves:
// the exact bytes it prints, its exit status, the copy, and that every other
// file, the data file above all, is exactly as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

// One run of the tool: what lies in the directory before it, and what must be there and on the
// output afterwards. Cases are filled in by position, so one that needs a late field must spell
// out those before it; the directory cases repeat "ZEDEV.NEW" for that reason alone.
struct Case {
    // Also the test's name in gtest, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> files;  // Relative path to bytes, before the run.
    std::string output;
    // The table expects 0 for valid data or a usage request, 1 for a repaired copy, 2 for a bad
    // name, 3 for a missing data file and 4 for an unrecoverable error.
    int exitStatus;
    // Only nullopt skips the checks of the copy; a string without bytes still demands a copy, of
    // length zero.
    std::optional<std::string> copy;  // The copy's bytes; empty when none is written.
    std::string copyPath = "ZEDEV.NEW";
    // Made before the files. Besides holding files, a directory can take the very name of the data
    // file or of the copy and so stand in the tool's way.
    std::vector<std::string> directories = {};
    // In the output, '#' stands for any digit (the unrecoverable line's time and date).
    bool timestamped = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class BlackBoxTest : public ::testing::TestWithParam<Case> {};

TEST_P(BlackBoxTest, PrintsExitsAndLeavesFilesAsExpected) {
    const Case& c = GetParam();
    const TemporaryDirectory directory;
    // Directories come before the files, since a file such as SUB/ZEDEV.DAT lies in one of them.
    for (const std::string& name : c.directories) {
        fs::create_directories(directory.path() / name);
    }
    std::map<std::string, fs::file_time_type> modified;
    for (const auto& [name, bytes] : c.files) {
        writeFile(directory.path() / name, bytes);
        // Set back in time, so that a rewrite within the same tick still shows.
        const auto past = fs::last_write_time(directory.path() / name) - std::chrono::hours(1);
        fs::last_write_time(directory.path() / name, past);
        modified[name] = past;
    }
    // Listed before the run, so it holds the case's files and directories. The copy's name is
    // added to a set: where an old copy is already there, the insertion changes nothing.
    std::set<std::string> expectedTree = listTree(directory.path());
    if (c.copy) {
        expectedTree.insert(c.copyPath);
    }

    const ToolResult result =
        runBuiltTool({.directory = directory.path(), .arguments = c.arguments});

    // Only a run that prints the time and date is matched by pattern; all others must agree byte
    // for byte.
    if (c.timestamped) {
        EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output))
            << "output: " << result.output << "\npattern: " << c.output;
    } else {
        EXPECT_EQ(result.output, c.output);
    }
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // Bad names, missing files and unrecoverable errors are reported on standard output too, so
    // standard error stays empty in every case.
    EXPECT_EQ(result.errors, "");
    if (c.copy) {
        EXPECT_EQ(readFile(entryNamed(directory.path(), c.copyPath)), c.copy);
    }
    for (const auto& [name, bytes] : c.files) {
        // An old copy is meant to be replaced, and its new bytes were compared above. Where no
        // copy is expected, a file of that name is held to the same rule as the others: it must
        // not change.
        if (c.copy && name == c.copyPath) {
            continue;
        }
        EXPECT_EQ(readFile(directory.path() / name), bytes) << name << " changed";
        // The bytes alone would not show a file rewritten with the same contents; its time does.
        EXPECT_EQ(fs::last_write_time(directory.path() / name), modified[name])
            << name << " was written";
    }
    // Comparing the whole tree also catches a temporary file left behind, or a copy made where
    // none was due.
    EXPECT_EQ(comparableNames(listTree(directory.path())), comparableNames(expectedTree));
}

// Seven lines make a record, so 70 lines are the ten records a file may hold, and 77 are one
// record too many.
const std::string oneRecord = dataLines(7);
const std::string tenRecords = dataLines(70);
// Drops the final CR LF, two bytes. The tool is expected to count the last line all the same and
// to write its line end into the copy.
const std::string withoutLastLineEnd = oneRecord.substr(0, oneRecord.size() - 2);

// A record whose lines hold bytes that a text routine might stop at or change. It leaves out 0x1a,
// which would end the data.
std::string binaryRecord() {
    std::string text;
    for (int line = 0; line < 7; ++line) {
        // The length is given because the text begins with a NUL, where a plain C string would
        // end. The ten bytes are four binary ones, a blank, "line" and a tab; the blank also ends
        // the \x80 escape.
        text += std::string("\0\x01\xff\x80 line\t", 10) + std::to_string(line) + "\r\n";
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BlackBoxTest,
    ::testing::Values(
        Case{"EmptyFileIsValid",
             {},
             {{"ZEDEV.DAT", ""}},
             expect.checking() + expect.valid("ZEDEV.DAT"),
             0,
             ""},
        Case{"OneRecordIsValid",
             {},
             {{"ZEDEV.DAT", oneRecord}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"TenRecordsAreValid",
             {},
             {{"ZEDEV.DAT", tenRecords}},
             expect.checking() + progress(10) + expect.valid("ZEDEV.DAT"),
             0,
             tenRecords},
        Case{"EleventhRecordIsCutOff",
             {},
             {{"ZEDEV.DAT", dataLines(77)}},
             expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"),
             1,
             tenRecords},
        Case{"AnyLineAfterTheTenthRecordIsTooMuch",
             {},
             {{"ZEDEV.DAT", tenRecords + "\r\n"}},
             expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"),
             1,
             tenRecords},
        Case{"ByteAfterTheTenthRecordIsTooMuch",
             {},
             {{"ZEDEV.DAT", tenRecords + "x"}},
             expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"),
             1,
             tenRecords},
        Case{"ThirteenLinesKeepTheFirstRecord",
             {},
             {{"ZEDEV.DAT", dataLines(13)}},
             expect.checking() + progress(1, 7) + expect.repaired("ZEDEV.NEW"),
             1,
             oneRecord},
        Case{"SecondRecordBreaksAtItsFourthLine",
             {},
             {{"ZEDEV.DAT", dataLines(10)}},
             expect.checking() + progress(1, 4) + expect.repaired("ZEDEV.NEW"),
             1,
             oneRecord},
        Case{"EmptyLineAtTheEndStartsARecord",
             {},
             {{"ZEDEV.DAT", oneRecord + "\r\n"}},
             expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
             1,
             oneRecord},
        Case{"LastLineWithoutLineEndCounts",
             {},
             {{"ZEDEV.DAT", withoutLastLineEnd}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"UnixAndOldMacLineEndsBecomeCrLf",
             {},
             {{"ZEDEV.DAT",
               dataLines(4, "\n") + "record 1 line 5\rrecord 1 line 6\r\nrecord 1 line 7\n"}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"EndOfFileMarkEndsTheData",
             {},
             {{"ZEDEV.DAT", oneRecord + "\x1a" + "more\r\n"}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"LineBytesAreCopiedAsTheyAre",
             {},
             {{"ZEDEV.DAT", binaryRecord()}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             binaryRecord()},
        Case{"OldCopyIsReplacedWhenValid",
             {},
             {{"ZEDEV.DAT", oneRecord}, {"ZEDEV.NEW", "old copy"}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"OldCopyIsReplacedWhenRepaired",
             {},
             {{"ZEDEV.DAT", dataLines(8)}, {"ZEDEV.NEW", std::string(5000, 'o')}},
             expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
             1,
             oneRecord},
        Case{"NamedFileInTheCurrentDirectory",
             {"zedev.dat"},
             {{"ZEDEV.DAT", oneRecord}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"BlanksAroundTheArgument",
             {"  zedev.dat  "},
             {{"ZEDEV.DAT", oneRecord}},
             expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
             0,
             oneRecord},
        Case{"NamedFileInADirectory",
             {"sub/zedev.dat"},
             {{"SUB/ZEDEV.DAT", dataLines(9)}},
             expect.checking() + progress(1, 3) + expect.repaired("SUB/ZEDEV.NEW"),
             1,
             oneRecord,
             "SUB/ZEDEV.NEW",
             {"SUB"}},
        Case{"PrefixBeforeTheNameIsKept",
             {"sub/oldzedev.dat"},
             {{"SUB/OLDZEDEV.DAT", oneRecord}},
             expect.checking() + progress(1) + expect.valid("SUB/OLDZEDEV.DAT"),
             0,
             oneRecord,
             "SUB/OLDZEDEV.NEW",
             {"SUB"}},
        Case{"UsageRequest", {"/?"}, {{"ZEDEV.DAT", oneRecord}}, expect.usage(), 0, std::nullopt},
        Case{"UsageRequestWithBlanks",
             {" /? "},
             {{"ZEDEV.DAT", oneRecord}},
             expect.usage(),
             0,
             std::nullopt},
        Case{"HelpFlagIsABadName",
             {"/h"},
             {{"ZEDEV.DAT", oneRecord}},
             expect.badName(),
             2,
             std::nullopt},
        Case{"QuestionMarkIsABadName", {"?"}, {}, expect.badName(), 2, std::nullopt},
        Case{"ShortArgumentIsABadName", {"DAT"}, {}, expect.badName(), 2, std::nullopt},
        Case{"BackupNameIsABadName",
             {"zedev.dat.bak"},
             {{"ZEDEV.DAT.BAK", oneRecord}},
             expect.badName(),
             2,
             std::nullopt},
        Case{"SecondWordIsABadName",
             {"zedev.dat", "second"},
             {{"ZEDEV.DAT", oneRecord}},
             expect.badName(),
             2,
             std::nullopt},
        // The tail is never split into words: this names one file, "ZEDEV.DAT ZEDEV.DAT".
        Case{"TwoWordsAreOnePath",
             {"zedev.dat", "zedev.dat"},
             {{"ZEDEV.DAT", oneRecord}},
             expect.notFound("ZEDEV.DAT ZEDEV.DAT"),
             3,
             std::nullopt},
        Case{"MissingNamedFile", {"zedev.dat"}, {}, expect.notFound("ZEDEV.DAT"), 3, std::nullopt},
        Case{"MissingNamedFileInADirectory",
             {"nowhere/zedev.dat"},
             {},
             expect.notFound("NOWHERE/ZEDEV.DAT"),
             3,
             std::nullopt},
        Case{"MissingDefaultFileShowsUsage", {}, {}, expect.usage(), 3, std::nullopt},
        Case{"OnlyBlanksAreNoArgument", {"   "}, {}, expect.usage(), 3, std::nullopt},
        Case{"DirectoryIsNotADataFile",
             {"zedev.dat"},
             {},
             expect.notFound("ZEDEV.DAT"),
             3,
             std::nullopt,
             "ZEDEV.NEW",
             {"ZEDEV.DAT"}},
        Case{"DirectoryIsNotTheDefaultDataFile",
             {},
             {},
             expect.usage(),
             3,
             std::nullopt,
             "ZEDEV.NEW",
             {"ZEDEV.DAT"}},
        Case{"CopyThatCannotBeWrittenIsUnrecoverable",
             {},
             {{"ZEDEV.DAT", oneRecord}},
             expect.checking() + progress(1) +
                 expect.unrecoverable(toolTarget().copyBlockedCode, 500, anyMoment),
             4,
             std::nullopt,
             "ZEDEV.NEW",
             {"ZEDEV.NEW"},
             true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A Windows console is no POSIX terminal; its colours are not checked here.
class BlackBoxTerminalTest : public ::testing::Test {
  protected:
    // The codes compared below are those written for a POSIX terminal, so both conditions must
    // hold before a test starts.
    void SetUp() override {
        SKIP_ON_WINDOWS("colour on a pseudo-terminal is a POSIX matter");
        SKIP_WITHOUT_PSEUDO_TERMINAL();
    }
};

// The text up to the progress is in colour 35, magenta, and the verdict in 31, red; the closing 0
// gives the terminal back its own colours.
TEST_F(BlackBoxTerminalTest, ShowsColorsOnATerminalAndResetsThemAtTheEnd) {
    const TemporaryDirectory directory;
    writeFile(directory.path() / "ZEDEV.DAT", oneRecord);
    // NO_COLOR is given as nullopt and TERM is fixed, so that the expected codes do not hang on
    // the environment the tests are started from.
    const ToolResult result =
        runBuiltTool({.directory = directory.path(),
                      .device = OutputDevice::Terminal,
                      .environment = {{"NO_COLOR", std::nullopt}, {"TERM", "xterm"}}});
    EXPECT_EQ(result.output, "\x1b[35m" + expect.checking() + progress(1) + "\x1b[31m" +
                                 expect.valid("ZEDEV.DAT") + "\x1b[0m");
    EXPECT_EQ(result.exitStatus, 0);
}

// Eight lines are one record and the first line of another, hence progress(1, 2) and a repair. The
// exact comparison also rules out a reset at the end, which would be an escape sequence without a
// colour to undo.
TEST_F(BlackBoxTerminalTest, NoColorTurnsColorsOff) {
    const TemporaryDirectory directory;
    writeFile(directory.path() / "ZEDEV.DAT", dataLines(8));
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .device = OutputDevice::Terminal,
                                            .environment = {{"NO_COLOR", "1"}}});
    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
}

// NO_COLOR is kept out of this run, so that the terminal's type alone has to turn colours off.
TEST_F(BlackBoxTerminalTest, DumbTerminalGetsNoColor) {
    const TemporaryDirectory directory;
    writeFile(directory.path() / "ZEDEV.DAT", dataLines(8));
    const ToolResult result =
        runBuiltTool({.directory = directory.path(),
                      .device = OutputDevice::Terminal,
                      .environment = {{"NO_COLOR", std::nullopt}, {"TERM", "dumb"}}});
    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
}

// The usage text is shown without a data file in the directory. Even a lone reset after it would
// fail the comparison, so the reset must depend on a colour having been shown.
TEST_F(BlackBoxTerminalTest, DisplaysWithoutColorLeaveTheTerminalAlone) {
    const TemporaryDirectory directory;
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .arguments = {"/?"},
                                            .device = OutputDevice::Terminal,
                                            .environment = {{"NO_COLOR", std::nullopt}}});
    EXPECT_EQ(result.output, expect.usage());
}

// Under wine a pseudo-terminal is a Windows console, which wine draws with
// cursor sequences of its own; only the colour changes are compared.
class WindowsConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and gtest then leaves out the test's body; the data file
        // is written only where the run will follow.
        if (!toolTarget().windows) {
            GTEST_SKIP() << "Windows only (wine): a Windows console";
        }
        SKIP_WITHOUT_PSEUDO_TERMINAL();
        writeFile(directory.path() / "ZEDEV.DAT", oneRecord);
    }

    // The SGR colour codes in the output, in order.
    static std::vector<int> colorCodesIn(const std::string& output) {
        std::vector<int> codes;
        // Each search starts one byte after the last escape found, so a sequence that is no colour
        // is passed over without losing the next one.
        for (std::size_t at = output.find("\x1b["); at != std::string::npos;
             at = output.find("\x1b[", at + 1)) {
            // The end is the first byte that is no digit. In ESC[35m that is the m, and 35 is
            // kept. ESC[2J ends in another letter and ESC[1;31m stops at the semicolon, so neither
            // counts.
            const std::size_t end = output.find_first_not_of("0123456789", at + 2);
            // At least one digit is required: ESC[m has none, and std::stoi throws on an empty
            // string. No end is found when the output breaks off within the digits.
            if (end != std::string::npos && end > at + 2 && output[end] == 'm') {
                codes.push_back(std::stoi(output.substr(at + 2, end - at - 2)));
            }
        }
        return codes;
    }

    // A member, because SetUp fills it and the test's body runs the tool in it. gtest builds a new
    // fixture for each test, so no test sees another's files.
    TemporaryDirectory directory;
};

TEST_F(WindowsConsoleTest, ShowsColorsOnAConsoleAndRestoresThem) {
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .device = OutputDevice::Terminal,
                                            .environment = {{"NO_COLOR", std::nullopt}}});
    // The same codes in the same order as on a POSIX terminal. A colour set twice or a missing
    // reset fails this, while wine's cursor movements do not matter.
    EXPECT_EQ(colorCodesIn(result.output), (std::vector<int>{35, 31, 0})) << result.output;
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(WindowsConsoleTest, NoColorTurnsColorsOff) {
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .device = OutputDevice::Terminal,
                                            .environment = {{"NO_COLOR", "1"}}});
    // An empty list means not even a reset was sent.
    EXPECT_EQ(colorCodesIn(result.output), std::vector<int>{}) << result.output;
    EXPECT_EQ(result.exitStatus, 0);
}

// A console shows text in its own code page unless it is given UTF-16: a
// name outside it comes out as the user typed it only by the wide call.
TEST_F(WindowsConsoleTest, ShowsANameOutsideTheCodePageAsTyped) {
    // Cyrillic letters have capitals, so this name also shows that only the file's own name is
    // reported in capitals while the directory stays as typed.
    fs::create_directory(directory.path() / "данные 数据");
    writeFile(directory.path() / "данные 数据" / "ZEDEV.DAT", oneRecord);
    // Without colours, no colour change can fall inside the path that is searched for below.
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .arguments = {"данные 数据/zedev.dat"},
                                            .device = OutputDevice::Terminal,
                                            .environment = {{"NO_COLOR", "1"}}});
    // Wine draws the console with cursor sequences between the words.
    EXPECT_NE(result.output.find("данные 数据/ZEDEV.DAT"), std::string::npos) << result.output;
    EXPECT_EQ(result.exitStatus, 0);
}

// The tail is sparse: were it read, the test would run for hours.
TEST(BlackBoxLimitTest, NothingAfterTheTenthRecordIsRead) {
    const TemporaryDirectory directory;
    const fs::path data = directory.path() / "ZEDEV.DAT";
    writeFile(data, tenRecords);
    // Grows the file to 2 to the power of 40 bytes, 1 TiB, and the added part reads as zeros. The
    // shift is done in uintmax_t because an int is too narrow for it.
    fs::resize_file(data, std::uintmax_t{1} << 40);
    const ToolResult result = runBuiltTool({.directory = directory.path()});
    // The zeros after the tenth record are data too many, as a single byte would be, so the file
    // counts as repaired and the copy ends with the tenth record.
    EXPECT_EQ(result.output, expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), tenRecords);
}

}  // namespace
}  // namespace rozori::blackbox
