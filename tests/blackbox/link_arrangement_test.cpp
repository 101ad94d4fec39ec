// However names and links are arranged, the data file is never replaced,
// changed or cut off from its name: where putting the copy in place would
// do that, the run changes nothing and ends as unrecoverable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

// Eight lines, so a repaired copy differs from the data file.
const std::string data = dataLines(8);
const std::string copyOfData = dataLines(7);

struct Entry {
    std::string path;  // Relative to the test's directory.
    enum Kind { File, Directory, Link } kind;
    std::string content;  // A file's bytes, or a link's target ("@" stands for the directory).
};

struct LinkCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> arguments;
    // The copy's path when the run repairs the data file; none when it must refuse.
    std::optional<std::string> copyPath;
    // Where the copy is found below the directory, if not at `copyPath`.
    std::optional<std::string> copyOnDisk = std::nullopt;
    // The data file cannot be opened at all: "not found", nothing changed.
    bool notFound = false;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkArrangementTest : public ::testing::TestWithParam<LinkCase> {};

// What an entry is on disk, to compare before and after the run.
struct Seen {
    fs::file_type type = fs::file_type::none;
    std::string content;  // A file's bytes or a link's target.
    std::optional<fs::file_time_type> modified;
};

std::map<std::string, Seen> look(const fs::path& directory) {
    std::map<std::string, Seen> seen;
    for (const std::string& name : listTree(directory)) {
        const fs::path path = directory / name;
        const fs::file_status status = fs::symlink_status(path);
        Seen entry{status.type(), {}, {}};
        if (status.type() == fs::file_type::symlink) {
            entry.content = fs::read_symlink(path).string();
        } else if (status.type() == fs::file_type::regular) {
            entry.content = readFile(path).value_or("");
            entry.modified = fs::last_write_time(path);
        }
        seen[name] = entry;
    }
    return seen;
}

bool operator==(const Seen& left, const Seen& right) {
    return left.type == right.type && left.content == right.content &&
           left.modified == right.modified;
}

// Lays out the row's entries below `directory`.
void arrange(const LinkCase& c, const fs::path& directory) {
    for (const Entry& entry : c.entries) {
        const fs::path path = directory / entry.path;
        std::string target = entry.content;
        if (target.starts_with("@")) {
            target = directory.string() + target.substr(1);
        }
        switch (entry.kind) {
            case Entry::File:
                fs::create_directories(path.parent_path());
                writeFile(path, entry.content);
                fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
                break;
            case Entry::Directory:
                fs::create_directories(path);
                break;
            case Entry::Link:
                fs::create_symlink(target, path);
                break;
        }
    }
}

// What the row says the run does, given what the directory held before it
// and holds after it.
void expectRowOutcome(const LinkCase& c, const ToolResult& result,
                      const std::map<std::string, Seen>& before,
                      const std::map<std::string, Seen>& after) {
    if (c.notFound) {
        EXPECT_EQ(result.output, expect.notFound("ZEDEV.DAT"));
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_TRUE(after == before);
    } else if (c.copyPath) {
        EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired(*c.copyPath));
        EXPECT_EQ(result.exitStatus, 1);
        const std::string copyPath = c.copyOnDisk.value_or(*c.copyPath);
        const auto copy = after.find(copyPath);
        ASSERT_NE(copy, after.end());
        EXPECT_EQ(copy->second.type, fs::file_type::regular);
        EXPECT_EQ(copy->second.content, copyOfData);
        // Everything else, the data file first of all, is as it was.
        std::map<std::string, Seen> expected = before;
        expected[copyPath] = copy->second;
        EXPECT_TRUE(after == expected);
    } else {
        EXPECT_TRUE(
            matchesWithDigitWildcards(result.output, expect.unrecoverable(58, 10, anyMoment)))
            << result.output;
        EXPECT_EQ(result.exitStatus, 4);
        EXPECT_TRUE(after == before);
    }
    EXPECT_EQ(result.errors, "");
}

TEST_P(LinkArrangementTest, NeverReplacesWhatTheDataFileIsReachedThrough) {
    SKIP_ON_WINDOWS("POSIX symbolic links");
    const LinkCase& c = GetParam();
    const TemporaryDirectory directory;
    arrange(c, directory.path());
    const std::map<std::string, Seen> before = look(directory.path());

    const ToolResult result =
        runBuiltTool({.directory = directory.path(), .arguments = c.arguments});

    expectRowOutcome(c, result, before, look(directory.path()));
}

// Every call that finding the data file, looking for an earlier copy and
// deciding the copy's place make, under each name it may have here.
const std::vector<std::string> lookupCalls = {"openat",     "newfstatat", "fstatat64", "statx",
                                              "readlinkat", "getdents64", "fcntl",     "fcntl64",
                                              "ioctl",      "capget",     "lstat64",   "fstat64"};

// Runs the row with each of those calls failed in turn, every time it is
// made, and hands each run to `check`; returns how many runs had a failed call.
// Where the sweeps cannot run, or would mostly fail calls that are not the
// tool's; empty where they can.
std::string whySweepsCannotRun() {
    if (std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        return why;
    }
    if (toolTarget().sanitized) {
        return "release preset only: the sanitizers' runtime makes most calls; it sweeps "
               "the tool's own";
    }
    return {};
}

int failEachLookupCall(
    const LinkCase& c, const std::string& error,
    const std::function<void(const ToolResult&, const std::map<std::string, Seen>& before,
                             const std::map<std::string, Seen>& after)>& check) {
    int injections = 0;
    for (const std::string& call : lookupCalls) {
        if (!straceKnowsCall(call)) {
            continue;
        }
        for (int when = 1; when <= 100; ++when) {
            const TemporaryDirectory directory;
            arrange(c, directory.path());
            const std::map<std::string, Seen> before = look(directory.path());
            const auto [result, injected, log] =
                runWithFailedCall({.directory = directory.path(), .arguments = c.arguments}, call,
                                  error, when, FaultReach::Probed);
            if (!injected) {
                break;  // Made fewer times than that.
            }
            std::string failed = call;
            failed += " failed with " + error + " the " + std::to_string(when) + ". time";
            SCOPED_TRACE(failed);
            // The count is of the tool's own calls, so the tool's code ran:
            // it never writes to standard error.
            EXPECT_EQ(result.errors, "");
            ++injections;
            check(result, before, look(directory.path()));
        }
    }
    return injections;
}

// A call that the lookup could not make is never read as "no such name":
// where the run must not put the copy in place, a failure anywhere on the
// way leaves everything as it was, and the run ends as not found (while the
// data file is being opened) or as unrecoverable before the check.
// The rows where the run must refuse to place the copy.
class RefusedLinkArrangementTest : public LinkArrangementTest {};

TEST_P(RefusedLinkArrangementTest, EveryFailedLookupCallChangesNothing) {
    SKIP_ON_WINDOWS("POSIX symbolic links");
    const LinkCase& c = GetParam();
    if (const std::string why = whySweepsCannotRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Without an argument, a data file that is not found shows the usage.
    std::string shownPath = c.arguments.empty() ? "" : c.arguments.front();
    std::transform(shownPath.begin(), shownPath.end(), shownPath.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
    const std::string notFoundOutput =
        c.arguments.empty() ? expect.usage() : expect.notFound(shownPath);
    const int injections = failEachLookupCall(
        c, "EIO",
        [&](const ToolResult& result, const std::map<std::string, Seen>& before,
            const std::map<std::string, Seen>& after) {
            bool unrecoverableBeforeTheCheck = false;
            for (const int code : {7, 51, 53, 57, 58, 61, 64, 67, 70, 74, 75, 76}) {
                unrecoverableBeforeTheCheck |= matchesWithDigitWildcards(
                    result.output, expect.unrecoverable(code, 10, anyMoment));
            }
            const bool notFound = result.output == notFoundOutput;
            EXPECT_TRUE(unrecoverableBeforeTheCheck || notFound) << result.output;
            EXPECT_EQ(result.exitStatus, unrecoverableBeforeTheCheck ? 4 : 3);
            EXPECT_TRUE(after == before) << "a file changed";
        });
    EXPECT_GT(injections, 0) << "no call was made to fail";
}

// An interrupted call is made again, wherever it is: the run ends as it
// would have without the interruption.
TEST_P(LinkArrangementTest, EveryInterruptedLookupCallIsMadeAgain) {
    SKIP_ON_WINDOWS("POSIX symbolic links");
    const LinkCase& c = GetParam();
    if (const std::string why = whySweepsCannotRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const int injections =
        failEachLookupCall(c, "EINTR",
                           [&c](const ToolResult& result, const std::map<std::string, Seen>& before,
                                const std::map<std::string, Seen>& after) {
                               expectRowOutcome(c, result, before, after);
                           });
    EXPECT_GT(injections, 0) << "no call was made to fail";
}

using enum Entry::Kind;

const std::vector<LinkCase>& linkCases() {
    static const std::vector<LinkCase> cases = {
        LinkCase{"DataFileIsALinkToTheCopy",
                 {{"ZEDEV.NEW", File, data}, {"ZEDEV.DAT", Link, "ZEDEV.NEW"}},
                 {},
                 std::nullopt},
        LinkCase{"AbsoluteLinkToTheCopy",
                 {{"ZEDEV.NEW", File, data}, {"ZEDEV.DAT", Link, "@/ZEDEV.NEW"}},
                 {},
                 std::nullopt},
        LinkCase{"ChainOfLinksToTheCopy",
                 {{"ZEDEV.NEW", File, data},
                  {"B", Link, "./ZEDEV.NEW"},
                  {"A", Link, "@/B"},
                  {"ZEDEV.DAT", Link, "A"}},
                 {},
                 std::nullopt},
        LinkCase{"RoundaboutLinkToTheCopy",
                 {{"SUB/DEEPER", Directory, ""},
                  {"ZEDEV.NEW", File, data},
                  {"ZEDEV.DAT", Link, "SUB/DEEPER/../..//./ZEDEV.NEW"}},
                 {},
                 std::nullopt},
        LinkCase{"LinkThroughTheCopyToAnotherFile",
                 {{"REAL.TXT", File, data},
                  {"ZEDEV.NEW", Link, "REAL.TXT"},
                  {"ZEDEV.DAT", Link, "ZEDEV.NEW"}},
                 {},
                 std::nullopt},
        // Replacing the copy's name would cut the way to the data file.
        LinkCase{"PathThroughTheCopyAsADirectory",
                 {{"REAL/DATA.TXT", File, data},
                  {"ZEDEV.NEW", Link, "REAL"},
                  {"ZEDEV.DAT", Link, "ZEDEV.NEW/DATA.TXT"}},
                 {},
                 std::nullopt},
        LinkCase{"NamesFoundInAnotherCase",
                 {{"zedev.new", File, data}, {"zedev.dat", Link, "zedev.new"}},
                 {},
                 std::nullopt},
        LinkCase{"ArgumentThroughADirectoryLink",
                 {{"REAL", Directory, ""},
                  {"REAL/ZEDEV.NEW", File, data},
                  {"REAL/ZEDEV.DAT", Link, "../VIA/ZEDEV.NEW"},
                  {"VIA", Link, "REAL"}},
                 {"via/zedev.dat"},
                 std::nullopt},
        // A link that leads round in a circle leads to no file.
        LinkCase{"LinkLoopIsNotAFile",
                 {{"ZEDEV.DAT", Link, "LOOP"}, {"LOOP", Link, "ZEDEV.DAT"}},
                 {"zedev.dat"},
                 std::nullopt,
                 std::nullopt,
                 true},
        // Links that do not lead through the copy's name are no such case.
        LinkCase{"LinkToACopyNameElsewhere",
                 {{"OTHER/ZEDEV.NEW", File, data}, {"ZEDEV.DAT", Link, "OTHER/ZEDEV.NEW"}},
                 {},
                 "ZEDEV.NEW"},
        LinkCase{"LinkToTheDataFileFromElsewhere",
                 {{"REAL/ZEDEV.DAT", File, data}, {"ZEDEV.DAT", Link, "REAL/ZEDEV.DAT"}},
                 {},
                 "ZEDEV.NEW"},
        LinkCase{"DirectoryLinkToTheDataFilesDirectory",
                 {{"REAL/ZEDEV.DAT", File, data}, {"VIA", Link, "REAL"}},
                 {"via/zedev.dat"},
                 "VIA/ZEDEV.NEW",
                 "REAL/ZEDEV.NEW"}};
    return cases;
}

std::vector<LinkCase> refusedLinkCases() {
    std::vector<LinkCase> refused;
    for (const LinkCase& c : linkCases()) {
        if (!c.copyPath && !c.notFound) {
            refused.push_back(c);
        }
    }
    return refused;
}

std::string linkCaseName(const ::testing::TestParamInfo<LinkCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Links, LinkArrangementTest, ::testing::ValuesIn(linkCases()),
                         linkCaseName);
INSTANTIATE_TEST_SUITE_P(Links, RefusedLinkArrangementTest, ::testing::ValuesIn(refusedLinkCases()),
                         linkCaseName);

}  // namespace
}  // namespace rozori::blackbox
