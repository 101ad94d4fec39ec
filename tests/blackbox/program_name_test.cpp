// On Windows the tool reads its command line as typed. The program's name
// ends as the C runtime ends it, quotes or not, and what follows it is the
// argument, every quote removed: rows a Windows shell would pass on, given
// to rozori.exe through a launcher that hands it the exact line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

struct ProgramNameCase {
    const char* name;
    std::string commandLine;
    std::string output;
    int exitStatus;
};

void PrintTo(const ProgramNameCase& c, std::ostream* out) {
    *out << c.name;
}

// Built beside rozori.exe by the Windows build.
fs::path launcher() {
    return fs::path(toolTarget().tool).parent_path() / "tests" / "windows" / "rozori_launch.exe";
}

class ProgramNameTest : public ::testing::TestWithParam<ProgramNameCase> {};

TEST_P(ProgramNameTest, EndsAsTheCRuntimeEndsItAndLeavesTheRestAsTheArgument) {
    if (!toolTarget().windows) {
        GTEST_SKIP() << "Windows only (wine): the Windows command line";
    }
    if (!fs::exists(launcher())) {
        GTEST_SKIP() << "needs the Windows build's " << launcher() << " beside the tool";
    }
    const ProgramNameCase& c = GetParam();
    const TemporaryDirectory directory;
    fs::create_directory(directory.path() / "My Data");
    writeFile(directory.path() / "My Data" / "ZEDEV.DAT", dataLines(7));
    writeFile(directory.path() / "ZEDEV.DAT", dataLines(7));

    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .arguments = {toolTarget().tool, c.commandLine},
                                            .program = launcher().string()});

    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProgramNameTest,
    ::testing::Values(
        // A quote in the middle does not let the name run past its blank.
        ProgramNameCase{"QuotesInTheMiddleOfTheName",
                        "C:\\\"My Tools\"\\rozori.exe \"my data\\zedev.dat\"",
                        expect.notFound("TOOLS\\ROZORI.EXE MY DATA\\ZEDEV.DAT"), 3},
        ProgramNameCase{"QuotedNameHoldsItsBlank",
                        "\"C:\\My Tools\\rozori.exe\" \"my data\\zedev.dat\"",
                        expect.checking() + progress(1) + expect.valid("MY DATA\\ZEDEV.DAT"), 0},
        // After the closing quote the name runs on to the next blank.
        ProgramNameCase{"QuotedNameRunsOnToTheBlank", "\"C:\\My Tools\\rozori.exe\"zedev.dat",
                        expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"), 0},
        ProgramNameCase{"QuotesInTheArgumentAreRemoved", "rozori.exe my\" \"data\\zedev.dat",
                        expect.checking() + progress(1) + expect.valid("MY DATA\\ZEDEV.DAT"), 0}),
    [](const ::testing::TestParamInfo<ProgramNameCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
