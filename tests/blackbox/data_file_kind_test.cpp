// What the data file's name leads to decides whether it is read: only a
// regular file is, reached through as many symbolic links as the system
// itself follows and no more. Anything else is not found, at once, and
// nothing is written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

const std::string data = dataLines(8);  // One whole record, one broken off.

// What ZEDEV.DAT is, made in a directory.
using Arrangement = void (*)(const fs::path& directory);

// ZEDEV.DAT, then LINK1 up to LINK`links - 1`, each a link to the next; the
// last leads to REAL.DAT.
void chainOfLinks(const fs::path& directory, int links) {
    writeFile(directory / "REAL.DAT", data);
    for (int link = links - 1; link >= 0; --link) {
        const std::string target =
            link == links - 1 ? "REAL.DAT" : "LINK" + std::to_string(link + 1);
        fs::create_symlink(target,
                           directory / (link == 0 ? "ZEDEV.DAT" : "LINK" + std::to_string(link)));
    }
}

// Linux follows 40 links in a path, and stops with ELOOP at the 41st.
constexpr int systemLinkLimit = 40;

struct KindCase {
    const char* name;
    Arrangement arrange;
    std::string output;
    int exitStatus;
    std::optional<std::string> copy;        // ZEDEV.NEW's bytes, where one is written.
    std::vector<OwnCallFault> faults = {};  // Calls strace fails, if any.
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class DataFileKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DataFileKindTest, ReadsOnlyARegularFile) {
    SKIP_ON_WINDOWS("FIFOs, devices and symbolic links are POSIX matters");
    const KindCase& c = GetParam();
    if (const std::string why = whyTheToolCannotBeTraced(); !c.faults.empty() && !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory directory;
    c.arrange(directory.path());
    std::set<std::string> expectedTree = listTree(directory.path());
    if (c.copy) {
        expectedTree.insert("ZEDEV.NEW");
    }

    // A run that waits for a writer that never comes ends by the alarm.
    const ToolRun run = {
        .directory = directory.path(), .arguments = {"zedev.dat"}, .setUpChild = [] {
            ::alarm(10);
            return true;
        }};
    const ToolResult result =
        c.faults.empty() ? runBuiltTool(run) : runWithFaults(run, c.faults).result;

    EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output)) << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), c.copy);
    EXPECT_EQ(listTree(directory.path()), expectedTree);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DataFileKindTest,
    ::testing::Values(
        // Opening it does not wait for a writer.
        KindCase{"FifoIsNotFound",
                 [](const fs::path& directory) {
                     ASSERT_EQ(::mkfifo((directory / "ZEDEV.DAT").c_str(), 0644), 0);
                 },
                 expect.notFound("ZEDEV.DAT"), 3, std::nullopt},
        KindCase{"DeviceIsNotFound",
                 [](const fs::path& directory) {
                     fs::create_symlink("/dev/null", directory / "ZEDEV.DAT");
                 },
                 expect.notFound("ZEDEV.DAT"), 3, std::nullopt},
        KindCase{"AsManyLinksAsTheSystemFollowsAreFollowed",
                 [](const fs::path& directory) { chainOfLinks(directory, systemLinkLimit); },
                 expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"), 1,
                 dataLines(7)},
        // What the link leads to is not known: the I/O error is told.
        KindCase{"LinkThatCannotBeReadIsUnrecoverable",
                 [](const fs::path& directory) { chainOfLinks(directory, 1); },
                 expect.unrecoverable(57, 10, anyMoment),
                 4,
                 std::nullopt,
                 {{"readlinkat", "error=EIO", 1}}},
        KindCase{"OneLinkMoreThanTheSystemFollowsIsNotFound",
                 [](const fs::path& directory) { chainOfLinks(directory, systemLinkLimit + 1); },
                 expect.notFound("ZEDEV.DAT"), 3, std::nullopt}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// Where the tool's own output goes into the data file, nothing of it is
// read or written: the run ends unrecoverable before the check, its message
// on standard error, or nowhere where that is the data file too.
struct OutputIntoDataCase {
    const char* name;
    bool errorsThereToo;  // Standard error goes into the data file as well.
    std::string data;
};

void PrintTo(const OutputIntoDataCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputIntoDataFileTest : public ::testing::TestWithParam<OutputIntoDataCase> {};

TEST_P(OutputIntoDataFileTest, LeavesTheDataFileAsItWas) {
    SKIP_ON_WINDOWS("POSIX redirection in the child");
    const OutputIntoDataCase& c = GetParam();
    const TemporaryDirectory directory;
    const fs::path dataFile = directory.path() / "ZEDEV.DAT";
    writeFile(dataFile, c.data);
    const std::string dataPath = dataFile.string();
    const bool errorsThereToo = c.errorsThereToo;
    // As `rozori ZEDEV.DAT >> ZEDEV.DAT` does.
    const ToolRun run = {.directory = directory.path(),
                         .arguments = {"ZEDEV.DAT"},
                         .setUpChild = [dataPath, errorsThereToo] {
                             const int file = ::open(dataPath.c_str(), O_WRONLY | O_APPEND);
                             return file >= 0 && ::dup2(file, STDOUT_FILENO) >= 0 &&
                                    (!errorsThereToo || ::dup2(file, STDERR_FILENO) >= 0);
                         }};

    const ToolResult result = runBuiltTool(run);

    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(matchesWithDigitWildcards(
        result.errors, c.errorsThereToo ? "" : expect.unrecoverable(55, 10, anyMoment)))
        << result.errors;
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(readFile(dataFile), c.data);
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Redirections, OutputIntoDataFileTest,
    ::testing::Values(OutputIntoDataCase{"ValidFile", false, dataLines(7)},
                      OutputIntoDataCase{"DamagedFile", false, data},
                      OutputIntoDataCase{"ErrorsIntoTheDataFileToo", true, dataLines(7)}),
    [](const ::testing::TestParamInfo<OutputIntoDataCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
