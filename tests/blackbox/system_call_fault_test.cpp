// System calls made to fail under strace: a call that a signal interrupted
// is made again, a directory sync the file system cannot do is no failure,
// and every other failure is reported without losing or leaving a file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

const std::string data = dataLines(8);  // One whole record, one broken off.
const std::string copyOfData = dataLines(7);
const std::string oldCopy = "the copy of an earlier run\r\n";
const std::string repaired = expect.checking() + dots(10) + expect.repaired("ZEDEV.NEW");
// Lines so long that most of the record is copied by position.
std::string longRecordEndedBy(std::string_view lineEnd) {
    std::string record;
    for (int line = 0; line < 7; ++line) {
        record += std::string(std::size_t{2} << 20, static_cast<char>('a' + line));
        record += lineEnd;
    }
    return record;
}
const std::string longRecord = longRecordEndedBy("\r\n");
// With LF line ends the copy's lines are rewritten, so every line's rest
// is copied by position on its own.
const std::string longRecordWithLfs = longRecordEndedBy("\n");
// After a short record, the long one starts off a block boundary: the
// system copies its first block apart from the rest, in a call of its own.
const std::string shortThenLongRecord = copyOfData + longRecord;
// A record that breaks off after a line longer than the copy's buffer. With
// CR LF line ends nothing of it is written, since the copy takes a record's
// bytes from the data file once it is whole; after LF line ends its first
// part is written and cut away again.
const std::string longBrokenRecord = copyOfData + std::string(std::size_t{100} * 1024, 'x');
const std::string longBrokenRecordWithLfs =
    dataLines(7, "\n") + std::string(std::size_t{100} * 1024, 'x');

struct SyscallCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> injection;  // strace's arguments that say what fails.
    std::string output;                  // '#' stands for a digit.
    int exitStatus;
    std::map<std::string, std::string> filesAfter;  // Every file left, with its bytes.
    // Whether the call is made at all: a row that says it is not shows a
    // call the tool can do without.
    bool callMade = true;
};

void PrintTo(const SyscallCase& c, std::ostream* out) {
    *out << c.name;
}

bool straceWorks() {
    static const bool works =
        std::system("strace -o /dev/null -qq true >/dev/null 2>&1") == 0;  // NOLINT(cert-env33-c)
    return works;
}

class SystemCallFaultTest : public ::testing::TestWithParam<SyscallCase> {};

TEST_P(SystemCallFaultTest, RetriesInterruptionsAndReportsTheRest) {
    SKIP_ON_WINDOWS("Linux system calls");
    if (!straceWorks()) {
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    }
    const SyscallCase& c = GetParam();
    if (!c.callMade && toolTarget().emulated) {
        GTEST_SKIP() << "strace sees the emulator's own calls as well as the tool's";
    }
    const TemporaryDirectory directory;
    for (const auto& [name, bytes] : c.files) {
        writeFile(directory.path() / name, bytes);
    }

    // strace's log goes elsewhere, so that the directory holds only the tool's files.
    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    std::vector<std::string> strace = {"strace", "-o", log.string(), "-qq"};
    strace.insert(strace.end(), c.injection.begin(), c.injection.end());
    // LeakSanitizer, in a sanitizer build, cannot work under a tracer.
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .environment = {{"ASAN_OPTIONS", "detect_leaks=0"}},
                                            .wrapper = strace});

    // A row whose call was never made, under another name on this machine
    // say, would pass without testing anything.
    const bool injected = readFile(log).value_or("").find("(INJECTED)") != std::string::npos;
    EXPECT_EQ(injected, c.callMade) << "the call that the row fails was made: " << injected;
    EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output)) << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    std::set<std::string> names;
    for (const auto& [name, bytes] : c.filesAfter) {
        names.insert(name);
        EXPECT_TRUE(readFile(directory.path() / name) == bytes) << name << " is not as expected";
    }
    EXPECT_EQ(listTree(directory.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SystemCallFaultTest,
    ::testing::Values(
        SyscallCase{"InterruptedReadIsMadeAgain",
                    {{"ZEDEV.DAT", data}},
                    // The data file's reads only, not the loader's.
                    {"-P", "ZEDEV.DAT", "-e", "inject=read:error=EINTR:when=1"},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"InterruptedSyncIsMadeAgain",
                    {{"ZEDEV.DAT", data}},
                    {"-e", "inject=fsync:error=EINTR:when=1"},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"InterruptedTruncationIsMadeAgain",
                    {{"ZEDEV.DAT", longBrokenRecordWithLfs}},
                    // 32-bit systems cut a file by ftruncate64.
                    {"-e", "inject=ftruncate,ftruncate64:error=EINTR:when=1"},
                    expect.checking() + dots(10) + expect.repaired("ZEDEV.NEW"),
                    1,
                    {{"ZEDEV.DAT", longBrokenRecordWithLfs}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"RecordThatBreaksOffAfterCrLfsIsNotCutAway",
                    {{"ZEDEV.DAT", longBrokenRecord}},
                    {"-e", "inject=ftruncate,ftruncate64:error=EIO"},
                    expect.checking() + dots(10) + expect.repaired("ZEDEV.NEW"),
                    1,
                    {{"ZEDEV.DAT", longBrokenRecord}, {"ZEDEV.NEW", copyOfData}},
                    false},
        // The second sync is the directory's, after the rename.
        SyscallCase{"DirectorySyncThatIsNotSupportedIsNoFailure",
                    {{"ZEDEV.DAT", data}},
                    {"-e", "inject=fsync:error=EINVAL:when=2"},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"DirectorySyncThatIsRefusedIsNoFailure",
                    {{"ZEDEV.DAT", data}},
                    {"-e", "inject=fsync:error=EOPNOTSUPP:when=2"},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        // The new copy is in place, but whether it reached the disk is not known.
        SyscallCase{"DirectorySyncThatFailsIsUnrecoverable",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {"-e", "inject=fsync:error=EIO:when=2"},
                    expect.checking() + dots(10) + expect.unrecoverable(57, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"CopySyncThatFailsKeepsTheOldCopy",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {"-e", "inject=fsync:error=EIO:when=1"},
                    expect.checking() + dots(10) + expect.unrecoverable(57, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        SyscallCase{"NamingThatFailsKeepsTheOldCopy",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {"-e", "inject=linkat:error=EPERM"},
                    expect.checking() + dots(10) + expect.unrecoverable(70, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        SyscallCase{"RenameThatFailsKeepsTheOldCopyAndLeavesNoTemporaryName",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {"-e", "inject=renameat:error=EXDEV"},
                    expect.checking() + dots(10) + expect.unrecoverable(74, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        // A stale copy in another case cannot be looked for: nothing is written.
        SyscallCase{"ListingThatFailsChangesNothing",
                    {{"ZEDEV.DAT", data}, {"zedev.new", oldCopy}},
                    {"-e", "inject=getdents64:error=EACCES"},
                    expect.unrecoverable(70, 10, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"zedev.new", oldCopy}}},
        SyscallCase{"ListingIsNotNeededWhenTheExactNameAnswers",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {"-e", "inject=getdents64:error=EACCES"},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}},
                    false},
        SyscallCase{"KernelCopyThatIsRefusedIsDoneByTheTool",
                    {{"ZEDEV.DAT", longRecord}},
                    {"-e", "inject=copy_file_range:error=EXDEV"},
                    expect.checking() + dots(8) + expect.valid("ZEDEV.DAT"),
                    0,
                    {{"ZEDEV.DAT", longRecord}, {"ZEDEV.NEW", longRecord}}},
        SyscallCase{"KernelCopyThatFailsMidwayIsFinishedByTheTool",
                    {{"ZEDEV.DAT", longRecordWithLfs}},
                    {"-e", "inject=copy_file_range:error=EIO:when=2"},
                    expect.checking() + dots(8) + expect.valid("ZEDEV.DAT"),
                    0,
                    {{"ZEDEV.DAT", longRecordWithLfs}, {"ZEDEV.NEW", longRecord}}},
        // The record's first block came; the tool cuts it away and copies
        // the record's lines itself.
        SyscallCase{"KernelCopyInPlaceThatFailsMidwayIsDoneAgainByTheTool",
                    {{"ZEDEV.DAT", shortThenLongRecord}},
                    {"-e", "inject=copy_file_range:error=EIO:when=2"},
                    expect.checking() + dots(16) + expect.valid("ZEDEV.DAT"),
                    0,
                    {{"ZEDEV.DAT", shortThenLongRecord}, {"ZEDEV.NEW", shortThenLongRecord}}}),
    [](const ::testing::TestParamInfo<SyscallCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
