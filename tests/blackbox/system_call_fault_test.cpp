// System calls made to fail under strace: a call that a signal interrupted
// is made again, a directory sync the file system cannot do is no failure,
// and every other failure is reported without losing or leaving a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "long_line_files.h"
#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

const std::string data = dataLines(8);  // One whole record, one broken off.
const std::string copyOfData = dataLines(7);
const std::string oldCopy = "the copy of an earlier run\r\n";
const std::string repaired = expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW");
// Lines so long that most of the record is copied by position.
std::string longRecordEndedBy(std::string_view lineEnd) {
    std::string record;
    for (int line = 0; line < 7; ++line) {
        record += std::string(std::size_t{2} << 20, static_cast<char>('a' + line));
        record += lineEnd;
    }
    return record;
}
std::string longRecord() {
    return longRecordEndedBy("\r\n");
}
// With LF line ends the copy's lines are rewritten, so every line's rest
// is copied by position on its own.
std::string longRecordWithLfs() {
    return longRecordEndedBy("\n");
}
// After a short record, the long one starts off a block boundary: the
// system copies its first block apart from the rest, in a call of its own.
std::string shortThenLongRecord() {
    return copyOfData + longRecord();
}
// A record that breaks off after a line longer than the copy's buffer. With
// CR LF line ends nothing of it is written, since the copy takes a record's
// bytes from the data file once it is whole; after LF line ends its first
// part is written and cut away again.
const std::string longBrokenRecord = copyOfData + std::string(std::size_t{100} * 1024, 'x');
const std::string longBrokenRecordWithLfs =
    dataLines(7, "\n") + std::string(std::size_t{100} * 1024, 'x');

// A descriptor is closed once, and never used after: a second close could
// close a file another part of the run has opened under the same number.
void expectNoClosedDescriptorUsed(const std::string& log) {
    EXPECT_EQ(log.find(" EBADF "), std::string::npos) << "a call was made on a closed descriptor\n"
                                                      << log;
}

struct SyscallCase {
    const char* name;
    std::map<std::string, FileContent> files;
    std::vector<OwnCallFault> faults;  // What fails.
    std::string output;                // '#' stands for a digit.
    int exitStatus;
    std::map<std::string, FileContent> filesAfter;  // Every file left, with its bytes.
    // Whether the call is made at all: a row that says it never is shows a
    // call the tool can do without.
    FaultReach reach = FaultReach::Reached;
    // The Linux extra that makes the call, where only a build with the
    // extras makes it.
    const char* linuxExtra = nullptr;
};

bool sameTimes(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void PrintTo(const SyscallCase& c, std::ostream* out) {
    *out << c.name;
}

class SystemCallFaultTest : public ::testing::TestWithParam<SyscallCase> {};

TEST_P(SystemCallFaultTest, RetriesInterruptionsAndReportsTheRest) {
    SKIP_ON_WINDOWS("Linux system calls");
    if (!straceWorks()) {
        GTEST_SKIP() << "needs strace: sudo apt-get install strace";
    }
    const SyscallCase& c = GetParam();
    if (c.linuxExtra != nullptr) {
        SKIP_WITHOUT_LINUX_EXTRAS(std::string(c.linuxExtra) + ", which only the Linux build has");
    }
    if (c.reach == FaultReach::NeverMade && toolTarget().emulated) {
        GTEST_SKIP() << "needs a native run: strace sees the emulator's calls too";
    }
    const TemporaryDirectory directory;
    for (const auto& [name, content] : c.files) {
        writeFile(directory.path() / name, content.bytes());
    }

    const auto [result, injected, log] =
        runWithFaults({.directory = directory.path()}, c.faults, c.reach);

    EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output)) << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    expectNoClosedDescriptorUsed(log);
    std::set<std::string> names;
    for (const auto& [name, content] : c.filesAfter) {
        names.insert(name);
        EXPECT_TRUE(readFile(directory.path() / name) == content.bytes())
            << name << " is not as expected";
    }
    EXPECT_EQ(listTree(directory.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SystemCallFaultTest,
    ::testing::Values(
        SyscallCase{"InterruptedReadIsMadeAgain",
                    {{"ZEDEV.DAT", data}},
                    // The tool's first read is the data file's.
                    {{"read", "error=EINTR", 1}},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        // A read that fails is no end of the data file: what it could not
        // read is a broken record.
        SyscallCase{"DataReadThatFailsBreaksTheRecordOff",
                    {{"ZEDEV.DAT", data}},
                    {{"read", "error=EIO", 1}},
                    expect.checking() + progress(0, 1) + expect.repaired("ZEDEV.NEW"),
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", ""}}},
        SyscallCase{"InterruptedSyncIsMadeAgain",
                    {{"ZEDEV.DAT", data}},
                    {{"fsync", "error=EINTR", 1}},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"InterruptedTruncationIsMadeAgain",
                    {{"ZEDEV.DAT", longBrokenRecordWithLfs}},
                    // 32-bit systems cut a file by ftruncate64.
                    {{"ftruncate,ftruncate64", "error=EINTR", 1}},
                    expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
                    1,
                    {{"ZEDEV.DAT", longBrokenRecordWithLfs}, {"ZEDEV.NEW", copyOfData}}},
        // The copy would hold the broken record's first part.
        SyscallCase{"TruncationThatFailsKeepsTheOldCopy",
                    {{"ZEDEV.DAT", longBrokenRecordWithLfs}, {"ZEDEV.NEW", oldCopy}},
                    {{"ftruncate,ftruncate64", "error=EIO", 1}},
                    expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", longBrokenRecordWithLfs}, {"ZEDEV.NEW", oldCopy}}},
        SyscallCase{"RecordThatBreaksOffAfterCrLfsIsNotCutAway",
                    {{"ZEDEV.DAT", longBrokenRecord}},
                    {{"ftruncate,ftruncate64", "error=EIO"}},
                    expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
                    1,
                    {{"ZEDEV.DAT", longBrokenRecord}, {"ZEDEV.NEW", copyOfData}},
                    FaultReach::NeverMade},
        // The second sync is the directory's, after the rename.
        SyscallCase{"DirectorySyncThatIsNotSupportedIsNoFailure",
                    {{"ZEDEV.DAT", data}},
                    {{"fsync", "error=EINVAL", 2}},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"DirectorySyncThatIsRefusedIsNoFailure",
                    {{"ZEDEV.DAT", data}},
                    {{"fsync", "error=EOPNOTSUPP", 2}},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        // The new copy is in place, but whether it reached the disk is not known.
        SyscallCase{"DirectorySyncThatFailsIsUnrecoverable",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {{"fsync", "error=EIO", 2}},
                    expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        SyscallCase{"CopySyncThatFailsKeepsTheOldCopy",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {{"fsync", "error=EIO", 1}},
                    expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        SyscallCase{"NamingThatFailsKeepsTheOldCopy",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {{"linkat", "error=EPERM"}},
                    expect.checking() + progress(1, 2) + expect.unrecoverable(70, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    FaultReach::Reached,
                    "a file without a name, named by linkat"},
        // Where no earlier copy was, the name is given once: a failure is
        // no reason to try a temporary name instead.
        SyscallCase{"NamingThatFailsLeavesNoCopy",
                    {{"ZEDEV.DAT", data}},
                    {{"linkat", "error=EPERM", 1}},
                    expect.checking() + progress(1, 2) + expect.unrecoverable(70, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}},
                    FaultReach::Reached,
                    "a file without a name, named by linkat"},
        SyscallCase{"RenameThatFailsKeepsTheOldCopyAndLeavesNoTemporaryName",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {{"renameat", "error=EXDEV"}},
                    expect.checking() + progress(1, 2) + expect.unrecoverable(74, 1110, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        // A stale copy in another case cannot be looked for: nothing is written.
        SyscallCase{"ListingThatFailsChangesNothing",
                    {{"ZEDEV.DAT", data}, {"zedev.new", oldCopy}},
                    {{"getdents64", "error=EACCES"}},
                    expect.unrecoverable(70, 10, anyMoment),
                    4,
                    {{"ZEDEV.DAT", data}, {"zedev.new", oldCopy}}},
        SyscallCase{"ListingIsNotNeededWhenTheExactNameAnswers",
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                    {{"getdents64", "error=EACCES"}},
                    repaired,
                    1,
                    {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}},
                    FaultReach::NeverMade},
        SyscallCase{"KernelCopyThatIsRefusedIsDoneByTheTool",
                    {{"ZEDEV.DAT", longRecord}},
                    {{"copy_file_range", "error=EXDEV"}},
                    expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                    0,
                    {{"ZEDEV.DAT", longRecord}, {"ZEDEV.NEW", longRecord}},
                    FaultReach::Reached,
                    "the copy inside the kernel (copy_file_range)"},
        SyscallCase{"KernelCopyThatFailsMidwayIsFinishedByTheTool",
                    {{"ZEDEV.DAT", longRecordWithLfs}},
                    {{"copy_file_range", "error=EIO", 2}},
                    expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                    0,
                    {{"ZEDEV.DAT", longRecordWithLfs}, {"ZEDEV.NEW", longRecord}},
                    FaultReach::Reached,
                    "the copy inside the kernel (copy_file_range)"},
        // The record's first block came, and cannot be cut away: the lines
        // written after it would not follow the whole records.
        SyscallCase{"CutThatCannotMoveTheCopysOffsetIsUnrecoverable",
                    {{"ZEDEV.DAT", shortThenLongRecord}},
                    {{"copy_file_range", "error=EIO", 2}, {"lseek,_llseek", "error=EIO", 1}},
                    expect.checking() + progress(2) + expect.unrecoverable(57, 45, anyMoment),
                    4,
                    {{"ZEDEV.DAT", shortThenLongRecord}},
                    FaultReach::Reached,
                    "the copy inside the kernel (copy_file_range)"},
        // The record's first block came; the tool cuts it away and copies
        // the record's lines itself.
        SyscallCase{"KernelCopyInPlaceThatFailsMidwayIsDoneAgainByTheTool",
                    {{"ZEDEV.DAT", shortThenLongRecord}},
                    {{"copy_file_range", "error=EIO", 2}},
                    expect.checking() + progress(2) + expect.valid("ZEDEV.DAT"),
                    0,
                    {{"ZEDEV.DAT", shortThenLongRecord}, {"ZEDEV.NEW", shortThenLongRecord}},
                    FaultReach::Reached,
                    "the copy inside the kernel (copy_file_range)"}),
    [](const ::testing::TestParamInfo<SyscallCase>& info) { return info.param.name; });

// Calls picked out of a first run's log by the work they do, where how
// many calls of their kind come before them is no part of the case.

// A call's first argument, as strace shows it: a descriptor, or AT_FDCWD.
std::string firstArgument(const std::string& line) {
    const std::size_t open = line.find('(');
    return line.substr(open + 1, line.find_first_of(",)", open) - open - 1);
}

// The close of the descriptor the copy was created as: a file without a
// name, or one under a temporary name.
std::optional<LoggedCall> closeOfTheCopy(const std::string& log) {
    int copy = -1;
    return findCall(log, [&](const std::string& line) {
        if (copy < 0 && line.starts_with("openat(") &&
            (line.find("O_TMPFILE") != std::string::npos ||
             line.find("\".rozori-") != std::string::npos)) {
            copy = descriptorReturned(line);
            return false;
        }
        return copy >= 0 && line.starts_with("close(" + std::to_string(copy) + ")");
    });
}

// The first look at the data file's status after some of its bytes were
// copied, by the kernel or by the tool's positioned reads.
std::optional<LoggedCall> dataStatusAfterItsBytesAreCopied(const std::string& log) {
    std::string data;
    bool copied = false;
    return findCall(log, [&](const std::string& line) {
        if (data.empty() && line.starts_with("openat(") &&
            line.find(", \"ZEDEV.DAT\",") != std::string::npos) {
            data = std::to_string(descriptorReturned(line));
            return false;
        }
        if (!data.empty() && (line.starts_with("copy_file_range(" + data + ",") ||
                              line.starts_with("pread64(" + data + ","))) {
            copied = true;
            return false;
        }
        return copied && isStatusCall(line) && firstArgument(line) == data;
    });
}

// The call that takes the data file out of non-blocking mode, once it is
// known to be a regular file.
std::optional<LoggedCall> dataFileFlagsCleared(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return (line.starts_with("fcntl(") || line.starts_with("fcntl64(")) &&
               line.find(", F_SETFL,") != std::string::npos;
    });
}

// The open of the directory the copy is made in: the first after the data
// file's, where no listing is needed to find an earlier copy.
std::optional<LoggedCall> openOfTheCopysDirectory(const std::string& log) {
    bool dataOpened = false;
    return findCall(log, [&](const std::string& line) {
        if (line.starts_with("openat(") && line.find(", \"ZEDEV.DAT\",") != std::string::npos) {
            dataOpened = true;
            return false;
        }
        return dataOpened && line.starts_with("openat(") &&
               line.find("O_DIRECTORY") != std::string::npos &&
               line.find("O_PATH") == std::string::npos;
    });
}

// The lock that runs copying into one directory take turns by.
std::optional<LoggedCall> lockOfTheCopysDirectory(const std::string& log) {
    return findCall(log, [](const std::string& line) { return line.starts_with("flock("); });
}

// The first look for the data file's name as typed, the open in its
// directory, before the directory is listed for the name in another case.
std::optional<LoggedCall> lookupOfTheDataFile(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("openat(") && firstArgument(line) != "AT_FDCWD" &&
               line.find(", \"ZEDEV.DAT\",") != std::string::npos;
    });
}

// The first read of the listing of the copy's directory, for the copy's
// name in another case, once no entry answers to it as typed.
std::optional<LoggedCall> readOfTheCopysListing(const std::string& log) {
    bool lookedUp = false;
    return findCall(log, [&](const std::string& line) {
        if (isStatusCall(line) && line.find("ZEDEV.NEW\",") != std::string::npos &&
            line.find(" ENOENT ") != std::string::npos) {
            lookedUp = true;
            return false;
        }
        return lookedUp && line.starts_with("getdents64(");
    });
}

// The status of what the copy's name holds in its directory, asked before
// anything is created there.
std::optional<LoggedCall> statusOfTheCopysName(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return isStatusCall(line) && firstArgument(line) != "AT_FDCWD" &&
               line.find(", \"ZEDEV.NEW\",") != std::string::npos;
    });
}

// The look at what a name just linked to the unnamed copy leads to, before
// anything relies on it: the name's own status after the linkat.
std::optional<LoggedCall> statusOfTheNameJustLinked(const std::string& log) {
    bool linked = false;
    return findCall(log, [&](const std::string& line) {
        if (line.starts_with("linkat(") && line.find(") = 0") != std::string::npos) {
            linked = true;
            return false;
        }
        return linked && isStatusCall(line) && firstArgument(line) != "AT_FDCWD" &&
               line.find(", \"\",") == std::string::npos;
    });
}

struct PickedCallCase {
    const char* name;
    std::map<std::string, FileContent> files;
    std::optional<LoggedCall> (*failed)(const std::string& log);  // The call that fails.
    const char* effect;                                           // How, as strace says it.
    bool underATemporaryName;  // As where the file system has no files without a name.
    std::string output;        // '#' stands for a digit.
    int exitStatus;
    std::map<std::string, FileContent> filesAfter;  // Every file left, with its bytes.
    // The Linux extra the row's path needs, where only a build with the
    // extras takes it.
    const char* linuxExtra = nullptr;
};

void PrintTo(const PickedCallCase& c, std::ostream* out) {
    *out << c.name;
}

class PickedCallFaultTest : public ::testing::TestWithParam<PickedCallCase> {};

TEST_P(PickedCallFaultTest, RetriesInterruptionsAndReportsTheRest) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const PickedCallCase& c = GetParam();
    if (c.linuxExtra != nullptr) {
        SKIP_WITHOUT_LINUX_EXTRAS(std::string(c.linuxExtra) + ", which only the Linux build has");
    }
    const TemporaryDirectory directory;
    const auto arrange = [&c](const fs::path& at) {
        for (const auto& [name, content] : c.files) {
            writeFile(at / name, content.bytes());
        }
    };

    const auto [result, injected, log] = runWithPickedCall(
        {.directory = directory.path(), .unnamedFilesRefused = c.underATemporaryName}, arrange,
        c.failed, c.effect);

    EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output)) << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    expectNoClosedDescriptorUsed(log);
    std::set<std::string> names;
    for (const auto& [name, content] : c.filesAfter) {
        names.insert(name);
        EXPECT_TRUE(readFile(directory.path() / name) == content.bytes())
            << name << " is not as expected";
    }
    EXPECT_EQ(listTree(directory.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PickedCallFaultTest,
    ::testing::Values(
        // A late write failure that the close reports (NFS, quotas): the
        // copy's content is not known, so its name is taken back.
        PickedCallCase{
            "CopyCloseThatFailsTakesTheNameBack",
            {{"ZEDEV.DAT", data}},
            closeOfTheCopy,
            "error=EIO",
            false,
            expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}},
            "a file without a name, named at once by linkat"},
        PickedCallCase{
            "CopyCloseThatFailsKeepsTheOldCopy",
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
            closeOfTheCopy,
            "error=EIO",
            false,
            expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
            "a file without a name, given a temporary name by linkat"},
        PickedCallCase{
            "CopyCloseThatFailsUnderATemporaryNameKeepsTheOldCopy",
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
            closeOfTheCopy,
            "error=EIO",
            true,
            expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        // A name whose file cannot be told is taken back: the copy is not
        // known to be what it leads to.
        PickedCallCase{
            "NameWhoseStatusFailsAfterTheLinkIsTakenBack",
            {{"ZEDEV.DAT", data}},
            statusOfTheNameJustLinked,
            "error=EIO",
            false,
            expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}},
            "a file without a name, named at once by linkat"},
        PickedCallCase{
            "TemporaryNameWhoseStatusFailsAfterTheLinkIsTakenBack",
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
            statusOfTheNameJustLinked,
            "error=EIO",
            false,
            expect.checking() + progress(1, 2) + expect.unrecoverable(57, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
            "a file without a name, given a temporary name by linkat"},
        // Linux has closed the descriptor all the same: closing it again
        // could close another, and the copy is whole.
        PickedCallCase{"InterruptedCopyCloseIsNotMadeAgain",
                       {{"ZEDEV.DAT", data}},
                       closeOfTheCopy,
                       "error=EINTR",
                       false,
                       repaired,
                       1,
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
        // What the data file's status cannot tell might have changed.
        PickedCallCase{"DataStatusThatFailsAfterItsBytesAreCopiedIsAFailedRead",
                       {{"ZEDEV.DAT", longRecord}},
                       dataStatusAfterItsBytesAreCopied,
                       "error=EIO",
                       false,
                       expect.checking() + progress(1) + expect.repaired("ZEDEV.NEW"),
                       1,
                       {{"ZEDEV.DAT", longRecord}, {"ZEDEV.NEW", ""}}},
        // Opening the data file is not done until it reads as a regular
        // file does; a data file that is there but fails so is no missing
        // one, and its failure is told as it is.
        PickedCallCase{"DataFileWhoseFlagsCannotBeClearedIsNotRead",
                       {{"ZEDEV.DAT", data}},
                       dataFileFlagsCleared,
                       "error=EIO",
                       false,
                       expect.unrecoverable(57, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        PickedCallCase{"CopysDirectoryThatCannotBeOpenedChangesNothing",
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                       openOfTheCopysDirectory,
                       "error=EACCES",
                       false,
                       expect.unrecoverable(70, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}},
        // Where the turn among runs cannot be taken for another reason than
        // a file system without such locks, nothing is looked at or made.
        PickedCallCase{"TurnThatCannotBeTakenChangesNothing",
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                       lockOfTheCopysDirectory,
                       "error=EIO",
                       false,
                       expect.unrecoverable(57, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                       "the flock on the copy's directory"},
        // A name that could not be looked for is not a name that is not
        // there: the listing would find it, but the failure stands, and an
        // I/O error is told as one.
        PickedCallCase{"LookupThatFailsIsNoMissingName",
                       {{"ZEDEV.DAT", data}},
                       lookupOfTheDataFile,
                       "error=EIO",
                       false,
                       expect.unrecoverable(57, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        // Running out of descriptors, memory or the system's own files is no
        // missing file either.
        PickedCallCase{"DataFileThatCannotBeOpenedForWantOfDescriptors",
                       {{"ZEDEV.DAT", data}},
                       lookupOfTheDataFile,
                       "error=EMFILE",
                       false,
                       expect.unrecoverable(67, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        PickedCallCase{"DataFileThatCannotBeOpenedForWantOfMemory",
                       {{"ZEDEV.DAT", data}},
                       lookupOfTheDataFile,
                       "error=ENOMEM",
                       false,
                       expect.unrecoverable(7, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        PickedCallCase{"DataFileThatCannotBeOpenedForWantOfSystemFiles",
                       {{"ZEDEV.DAT", data}},
                       lookupOfTheDataFile,
                       "error=ENFILE",
                       false,
                       expect.unrecoverable(67, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        PickedCallCase{"DataFileThatCannotBeOpenedForNow",
                       {{"ZEDEV.DAT", data}},
                       lookupOfTheDataFile,
                       "error=EAGAIN",
                       false,
                       expect.unrecoverable(75, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        // A stale copy in another case cannot be looked for.
        PickedCallCase{"ListingThatCannotBeReadChangesNothing",
                       {{"ZEDEV.DAT", data}, {"zedev.new", oldCopy}},
                       readOfTheCopysListing,
                       "error=EACCES",
                       false,
                       expect.unrecoverable(70, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}, {"zedev.new", oldCopy}}},
        // Only "no such file" says there is no earlier copy; any other
        // failure leaves the place unknown, and nothing is created there.
        PickedCallCase{"StatusOfTheCopysNameThatFailsChangesNothing",
                       {{"ZEDEV.DAT", data}},
                       statusOfTheCopysName,
                       "error=EACCES",
                       false,
                       expect.unrecoverable(70, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}}},
        PickedCallCase{"StatusOfAnEarlierCopyThatFailsChangesNothing",
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}},
                       statusOfTheCopysName,
                       "error=EIO",
                       false,
                       expect.unrecoverable(57, 10, anyMoment),
                       4,
                       {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}}),
    [](const ::testing::TestParamInfo<PickedCallCase>& info) { return info.param.name; });

enum class Writer { Console, Copy };

// The number of the first write the traced run makes for `writer`: the
// console's go to standard output, the copy's hold the data file's first
// line (a sanitizer's runtime may write elsewhere too).
std::optional<int> firstWriteOf(Writer writer, const std::string& log) {
    std::istringstream lines(log);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("write(")) {
            continue;
        }
        ++number;
        const bool console = line.starts_with("write(1,");
        const bool copy = !console && line.find(R"("record 1 line 1\r\n)") != std::string::npos;
        if (writer == Writer::Console ? console : copy) {
            return number;
        }
    }
    return std::nullopt;
}

struct EmptyWriteCase {
    const char* name;
    Writer writer;
    std::string output;  // '#' stands for a digit.
    int exitStatus;
    std::map<std::string, FileContent> filesAfter;
};

void PrintTo(const EmptyWriteCase& c, std::ostream* out) {
    *out << c.name;
}

class EmptyWriteTest : public ::testing::TestWithParam<EmptyWriteCase> {};

// A write that reports success with nothing written is not asked again and
// again, which could go on for ever: the copy's is a failure, the console's
// text is lost and the run goes on.
TEST_P(EmptyWriteTest, WriteThatTakesNothingIsNotMadeAgain) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const EmptyWriteCase& c = GetParam();
    const auto arrange = [](const TemporaryDirectory& directory) {
        writeFile(directory.path() / "ZEDEV.DAT", data);
        writeFile(directory.path() / "ZEDEV.NEW", oldCopy);
    };
    const TemporaryDirectory first;
    arrange(first);
    const std::optional<int> when =
        firstWriteOf(c.writer, runTraced({.directory = first.path()}, {"-e", "trace=write"}).log);
    ASSERT_TRUE(when.has_value()) << "the run made no such write";
    const TemporaryDirectory directory;
    arrange(directory);

    const auto [result, injected, log] = runTraced(
        {.directory = directory.path()},
        {"-e", "trace=write", "-e", "inject=write:retval=0:when=" + std::to_string(*when)});

    EXPECT_TRUE(injected);
    EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output)) << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    std::set<std::string> names;
    for (const auto& [name, content] : c.filesAfter) {
        names.insert(name);
        EXPECT_TRUE(readFile(directory.path() / name) == content.bytes())
            << name << " is not as expected";
    }
    EXPECT_EQ(listTree(directory.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, EmptyWriteTest,
    ::testing::Values(EmptyWriteCase{"ConsoleWriteLosesItsText",
                                     Writer::Console,
                                     progress(1, 2) + expect.repaired("ZEDEV.NEW"),
                                     1,
                                     {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}}},
                      // A file system that takes nothing has no room; the old copy stays.
                      EmptyWriteCase{"CopyWriteIsADiskFull",
                                     Writer::Copy,
                                     expect.checking() + progress(1, 2) +
                                         expect.unrecoverable(61, 1110, anyMoment),
                                     4,
                                     {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", oldCopy}}}),
    [](const ::testing::TestParamInfo<EmptyWriteCase>& info) { return info.param.name; });

// What another program writes into the tail of the data file's long line
// while the tool copies the checked line.
struct RewriteCase {
    const char* name;
    const char* bytes;  // Two bytes, written over two of the line's 'x'.
};

void PrintTo(const RewriteCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangingDataFileTest : public ::testing::TestWithParam<RewriteCase> {};

// Another program rewrites the data file while the tool is held at its
// first copy of checked bytes (the copy inside the system, copy_file_range;
// or, in a build without it, the first positioned read): the copy must not
// take the new, unchecked bytes for the checked ones. The rewrite moves the
// file's times, which is what the tool sees of a copy inside the system;
// its own reads see a line break as well.
TEST_P(ChangingDataFileTest, DataFileRewrittenDuringTheCopyIsAFailedRead) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const RewriteCase& c = GetParam();
    const std::string heldCall = toolTarget().linuxExtras ? "copy_file_range" : "pread64";
    const TemporaryDirectory directory;
    const fs::path dataFile = directory.path() / "ZEDEV.DAT";
    // A first line longer than what is written as it is read, so that its
    // tail is copied by the system, or read again.
    const std::size_t longLine = std::size_t{9} << 20;
    const std::string record = std::string(longLine, 'x') + "\r\n" + dataLines(6);
    writeFile(dataFile, record);

    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    RunningTool tool = startHeldAtOwnCall({.directory = directory.path()}, heldCall, heldCall, log);
    const bool held = waitUntilHeld(log, heldCall);
    std::string rewritten = record;
    if (held) {
        // Same size, and bytes that the check did not see.
        rewritten.replace(longLine - 100, 2, c.bytes);
        std::fstream file(dataFile, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(longLine - 100));
        file.write(c.bytes, 2);
    }
    const ToolResult result = tool.finish();
    if (!held) {
        return;  // waitUntilHeld has failed the test.
    }

    // The change is noticed at the read of one of the record's lines, or
    // once the record is whole.
    const auto repairedAfter = [&](const std::string& progressShown) {
        return result.output == expect.checking() + progressShown + expect.repaired("ZEDEV.NEW");
    };
    bool repairedAtALine = repairedAfter(progress(1));
    for (int line = 1; line <= 7; ++line) {
        repairedAtALine |= repairedAfter(progress(0, line));
    }
    EXPECT_TRUE(repairedAtALine) << result.output;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.NEW") == "") << "the copy holds a record";
    EXPECT_TRUE(readFile(dataFile) == rewritten);
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

INSTANTIATE_TEST_SUITE_P(Rewrites, ChangingDataFileTest,
                         ::testing::Values(RewriteCase{"ALineBreak", "\r\n"},
                                           // Only the file's times tell.
                                           RewriteCase{"TheSameBytesAgain", "xx"}),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) {
                             return info.param.name;
                         });

// A run held at its first copy of checked bytes while its data file grows
// and gets its times put back; `timesKept` is false where the volume did
// not show the times put back (its cached attributes had the write's).
struct GrownRun {
    ToolResult result;
    bool held = false;
    bool timesKept = false;
    std::string grown;
};

GrownRun runOnAGrownDataFile(const ScratchVolume& volume) {
    const std::string heldCall = toolTarget().linuxExtras ? "copy_file_range" : "pread64";
    const fs::path dataFile = volume.root() / "ZEDEV.DAT";
    fs::remove(volume.root() / "ZEDEV.NEW");
    // A first line longer than what is written as it is read.
    const std::string record = std::string(std::size_t{9} << 20, 'x') + "\r\n" + dataLines(6);
    writeFile(dataFile, record);
    // A moment the volume keeps as it is given, and puts back as it was.
    fs::last_write_time(dataFile, fs::last_write_time(dataFile) - std::chrono::hours(24));
    const fs::file_time_type opened = fs::last_write_time(dataFile);
    struct stat before {};
    if (::stat(dataFile.c_str(), &before) != 0) {
        return {};
    }
    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    RunningTool tool = startHeldAtOwnCall({.directory = volume.root()}, heldCall, heldCall, log);
    GrownRun run;
    run.held = waitUntilHeld(log, heldCall);
    run.grown = record + "record 2 line 1\r\n";
    struct stat after {};
    if (run.held) {
        std::ofstream(dataFile, std::ios::app | std::ios::binary) << "record 2 line 1\r\n";
        fs::last_write_time(dataFile, opened);
        run.timesKept = ::stat(dataFile.c_str(), &after) == 0 && sameTimes(after, before) &&
                        after.st_size > before.st_size;
    }
    run.result = tool.finish();
    return run;
}

// On exFAT a file's change time is its modification time, which any
// program may set back: a data file that grows while the tool copies from
// it, its times then put back, shows the change in its size alone.
TEST(GrownDataFileTest, DataFileGrownWithItsTimesPutBackIsAFailedRead) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ScratchVolume volume(VolumeKind::ExFat, "64M");
    if (!volume.mounted()) {
        GTEST_SKIP() << volume.failure();
    }
    // The FUSE driver's cached attributes now and then show the write's
    // change time for a moment; such a run shows the change in the times
    // too, and is made again.
    GrownRun run;
    for (int attempt = 0; attempt < 5 && !(run.held && run.timesKept); ++attempt) {
        run = runOnAGrownDataFile(volume);
        if (!run.held) {
            return;  // waitUntilHeld has failed the test.
        }
    }
    ASSERT_TRUE(run.timesKept) << "the volume's times tell the change, or the file did not grow";
    EXPECT_EQ(run.result.output, expect.checking() + progress(1) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_TRUE(readFile(volume.root() / "ZEDEV.NEW") == "") << "the copy holds a record";
    EXPECT_TRUE(readFile(volume.root() / "ZEDEV.DAT") == run.grown);
    EXPECT_EQ(listTree(volume.root()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

// Where a temporary name can be given but, against what the directory
// showed, neither renamed nor removed, the copy stays under that name and
// the run says that it failed.
TEST(StrandedCopyTest, TemporaryNameThatCannotBeRemovedIsReportedAsUnrecoverable) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory directory;
    writeFile(directory.path() / "ZEDEV.DAT", data);
    writeFile(directory.path() / "ZEDEV.NEW", oldCopy);

    const auto [result, injected, log] =
        runWithFaults({.directory = directory.path()},
                      {{"renameat,renameat2", "error=EPERM"}, {"unlinkat", "error=EPERM"}});

    ASSERT_TRUE(injected);
    EXPECT_TRUE(matchesWithDigitWildcards(
        result.output,
        expect.checking() + progress(1, 2) + expect.unrecoverable(70, 1110, anyMoment)))
        << result.output;
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.DAT"), data);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), oldCopy);
    std::set<std::string> left = listTree(directory.path());
    left.erase("ZEDEV.DAT");
    left.erase("ZEDEV.NEW");
    ASSERT_EQ(left.size(), 1U);
    const std::string stranded = *left.begin();
    EXPECT_TRUE(stranded.starts_with(".rozori-") && stranded.ends_with(".tmp")) << stranded;
    EXPECT_EQ(readFile(directory.path() / stranded), copyOfData);
}

}  // namespace
}  // namespace rozori::blackbox
