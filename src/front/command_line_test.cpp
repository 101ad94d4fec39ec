/*
 * Runs parseCommandLine() over a table of command tails and compares the mode, the normalised
 * text, both paths and the usage flag. For the two kinds of check it also derives the output path
 * from the parsed input path, which ties the parser to the file name rule.
 */
#include "front/command_line.h"

#include <gtest/gtest.h>

#include "front/file_name_rule.h"

namespace rozori {
namespace {

struct CommandLineCase {
    const char* tail;
    RunMode mode;
    // The tail trimmed and upper-cased, filled in for refused names too.
    const char* argumentText;
    // Upper-cased like argumentText; empty when the run checks no file.
    const char* inputPath;
    const char* typedPath;  // As typed, for finding the file; empty when none is looked for.
    bool usageOnMissing;
    const char* outputPath;  // Only for the two kinds of check.
};

// The quotes make blanks at either end of the tail visible in listings.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << '"' << c.tail << '"';
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, NormalizesTheTailAndDecidesTheRun) {
    const CommandLineCase& expected = GetParam();
    const CommandLine line = parseCommandLine(expected.tail);
    EXPECT_EQ(line.mode, expected.mode);
    EXPECT_EQ(line.invocation.argumentText, expected.argumentText);
    EXPECT_EQ(line.invocation.inputPath, expected.inputPath);
    EXPECT_EQ(line.invocation.typedPath, expected.typedPath);
    EXPECT_EQ(line.invocation.usageOnMissing, expected.usageOnMissing);
    // The other modes leave inputPath empty, and outputPathFor() would still give a bare copy name
    // for it.
    if (line.mode == RunMode::CheckDefaultFile || line.mode == RunMode::CheckNamedFile) {
        EXPECT_EQ(outputPathFor(line.invocation.inputPath), expected.outputPath);
    }
}

// The name rule looks only at the end of the text: OLDZEDEV.DAT passes and keeps its OLD, while
// EDEV.DAT is too short, and ".BAK", a second word or a trailing tab spoil the ending. The usage
// request must be the whole trimmed tail, so "/? x" is refused. For the output path the last nine
// characters are replaced: C:\DATA\ZEDEV.DAT has 17, so the first eight, C:\DATA\, are kept. The
// new name is in upper case here because inputPath already is.
INSTANTIATE_TEST_SUITE_P(
    Tails, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"", RunMode::CheckDefaultFile, "", "ZEDEV.DAT", "ZEDEV.DAT", true,
                        "ZEDEV.NEW"},
        CommandLineCase{"    ", RunMode::CheckDefaultFile, "", "ZEDEV.DAT", "ZEDEV.DAT", true,
                        "ZEDEV.NEW"},
        CommandLineCase{"  c:\\data\\zedev.dat  ", RunMode::CheckNamedFile, "C:\\DATA\\ZEDEV.DAT",
                        "C:\\DATA\\ZEDEV.DAT", "c:\\data\\zedev.dat", false, "C:\\DATA\\ZEDEV.NEW"},
        CommandLineCase{"zedev.dat", RunMode::CheckNamedFile, "ZEDEV.DAT", "ZEDEV.DAT", "zedev.dat",
                        false, "ZEDEV.NEW"},
        CommandLineCase{"C:\\DATA\\OLDZEDEV.DAT", RunMode::CheckNamedFile, "C:\\DATA\\OLDZEDEV.DAT",
                        "C:\\DATA\\OLDZEDEV.DAT", "C:\\DATA\\OLDZEDEV.DAT", false,
                        "C:\\DATA\\OLDZEDEV.NEW"},
        CommandLineCase{"/home/ana/Zedev.Dat", RunMode::CheckNamedFile, "/HOME/ANA/ZEDEV.DAT",
                        "/HOME/ANA/ZEDEV.DAT", "/home/ana/Zedev.Dat", false, "/HOME/ANA/ZEDEV.NEW"},
        // Only ASCII letters change case; a tab is not a blank to trim.
        CommandLineCase{"\xe9t\xc3\xa9/zedev.dat", RunMode::CheckNamedFile,
                        "\xe9T\xc3\xa9/ZEDEV.DAT", "\xe9T\xc3\xa9/ZEDEV.DAT",
                        "\xe9t\xc3\xa9/zedev.dat", false, "\xe9T\xc3\xa9/ZEDEV.NEW"},
        CommandLineCase{"\tzedev.dat", RunMode::CheckNamedFile, "\tZEDEV.DAT", "\tZEDEV.DAT",
                        "\tzedev.dat", false, "\tZEDEV.NEW"},
        CommandLineCase{"/?", RunMode::ShowUsage, "/?", "", "", true, ""},
        CommandLineCase{"  /?  ", RunMode::ShowUsage, "/?", "", "", true, ""},
        CommandLineCase{"/h", RunMode::RefuseName, "/H", "", "", false, ""},
        CommandLineCase{"?", RunMode::RefuseName, "?", "", "", false, ""},
        CommandLineCase{"/? x", RunMode::RefuseName, "/? X", "", "", false, ""},
        CommandLineCase{"DAT", RunMode::RefuseName, "DAT", "", "", false, ""},
        CommandLineCase{"EDEV.DAT", RunMode::RefuseName, "EDEV.DAT", "", "", false, ""},
        CommandLineCase{"c:\\zedev.dat.bak", RunMode::RefuseName, "C:\\ZEDEV.DAT.BAK", "", "",
                        false, ""},
        CommandLineCase{"c:\\zedev.dat second", RunMode::RefuseName, "C:\\ZEDEV.DAT SECOND", "", "",
                        false, ""},
        CommandLineCase{"zedev.dat\t", RunMode::RefuseName, "ZEDEV.DAT\t", "", "", false, ""}));

}  // namespace
}  // namespace rozori
