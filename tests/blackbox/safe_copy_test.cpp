// The copy is written under a temporary name and renamed into place once
// complete, so nothing the old name pointed to is ever written, a failed or
// interrupted run leaves every file as it was, and no stray file is left.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"
#include "run_ending_signals.h"
#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

// Eight lines: one whole record and one that breaks off, so the copy differs
// from the data file and a write through a link to it would show.
const std::string data = dataLines(8);
const std::string copyOfData = dataLines(7);
const std::string unrelated = "someone else's file\n";

enum class LinkKind { Symbolic, Hard };

struct LinkCase {
    const char* name;
    LinkKind kind;
    const char* target;  // What ZEDEV.NEW points to before the run.
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class PlantedLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLinkTest, ReplacesTheLinkAndLeavesItsTargetAlone) {
    const LinkCase& c = GetParam();
    const TemporaryDirectory directory;
    const fs::path dataFile = directory.path() / "ZEDEV.DAT";
    writeFile(dataFile, data);
    writeFile(directory.path() / "OTHER.TXT", unrelated);
    const auto dataModified = fs::last_write_time(dataFile) - std::chrono::hours(1);
    fs::last_write_time(dataFile, dataModified);
    if (c.kind == LinkKind::Symbolic) {
        fs::create_symlink(c.target, directory.path() / "ZEDEV.NEW");
    } else {
        fs::create_hard_link(directory.path() / c.target, directory.path() / "ZEDEV.NEW");
    }

    const ToolResult result = runBuiltTool({.directory = directory.path()});

    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dataFile), data);
    EXPECT_EQ(fs::last_write_time(dataFile), dataModified);
    EXPECT_EQ(readFile(directory.path() / "OTHER.TXT"), unrelated);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(directory.path() / "ZEDEV.NEW")));
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), copyOfData);
    EXPECT_EQ(fs::hard_link_count(directory.path() / "ZEDEV.NEW"), 1U);
    EXPECT_EQ(listTree(directory.path()),
              (std::set<std::string>{"OTHER.TXT", "ZEDEV.DAT", "ZEDEV.NEW"}));
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(LinkCase{"SymbolicLinkToTheDataFile", LinkKind::Symbolic, "ZEDEV.DAT"},
                      LinkCase{"SymbolicLinkToAnotherFile", LinkKind::Symbolic, "OTHER.TXT"},
                      LinkCase{"DanglingSymbolicLink", LinkKind::Symbolic, "GONE/TARGET"},
                      LinkCase{"HardLinkToTheDataFile", LinkKind::Hard, "ZEDEV.DAT"},
                      LinkCase{"HardLinkToAnotherFile", LinkKind::Hard, "OTHER.TXT"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A directory with a data file and an older copy in it, and what both held.
class OldCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(directory.path() / "ZEDEV.DAT", data);
        writeFile(directory.path() / "ZEDEV.NEW", oldCopy);
    }

    void expectFilesAsTheyWere() const {
        EXPECT_EQ(readFile(directory.path() / "ZEDEV.DAT"), data);
        EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), oldCopy);
        EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
    }

    const std::string oldCopy = "the copy of an earlier run\r\n";
    TemporaryDirectory directory;
};

// Runs the tool in `directory` as a user that permissions apply to: as the
// user nobody when the tests run as root, from a copy of the tool that the
// user can reach. Ends with setupNotPossible where that user cannot be had,
// or cannot run the tool even so (a temporary directory mounted noexec).
ToolResult runUnprivileged(const fs::path& directory) {
    return runBuiltTool(asUnprivilegedUser({.directory = directory}));
}

constexpr const char* noUnprivilegedRun =
    "needs root and the user nobody, and TMPDIR not noexec (no switch to that user, or the "
    "copy of the tool it may reach cannot be run)";

TEST_F(OldCopyTest, DirectoryThatCannotBeWrittenIsUnrecoverable) {
    SKIP_ON_WINDOWS("POSIX permissions, tested as another user");
    fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    const ToolResult result = runUnprivileged(directory.path());
    fs::permissions(directory.path(), fs::perms::owner_all);
    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << noUnprivilegedRun;
    }

    EXPECT_TRUE(matchesWithDigitWildcards(result.output, expect.unrecoverable(70, 10, anyMoment)))
        << result.output;
    EXPECT_EQ(result.exitStatus, 4);
    expectFilesAsTheyWere();
}

TEST_F(OldCopyTest, FileSizeLimitIsUnrecoverable) {
    SKIP_ON_WINDOWS("a file size limit does not reach wine's writes");
    // The tool itself must not let SIGXFSZ end it.
    const auto limitFileSize = [] {
        const rlimit limit{64, 64};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const ToolResult result =
        runBuiltTool({.directory = directory.path(), .setUpChild = limitFileSize});

    EXPECT_TRUE(matchesWithDigitWildcards(
        result.output,
        expect.checking() + progress(1, 2) + expect.unrecoverable(61, 1110, anyMoment)))
        << result.output;
    EXPECT_EQ(result.exitStatus, 4);
    expectFilesAsTheyWere();
}

// Where the file system has no unnamed files, the named temporary copy of
// a run that fails is removed again.
TEST_F(OldCopyTest, FailedCopyUnderATemporaryNameIsRemoved) {
    SKIP_ON_WINDOWS("a file size limit does not reach wine's writes");
    const ToolResult result = runBuiltTool({.directory = directory.path(),
                                            .setUpChild =
                                                [] {
                                                    const rlimit limit{64, 64};
                                                    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
                                                },
                                            .unnamedFilesRefused = true});

    EXPECT_TRUE(matchesWithDigitWildcards(
        result.output,
        expect.checking() + progress(1, 2) + expect.unrecoverable(61, 1110, anyMoment)))
        << result.output;
    expectFilesAsTheyWere();
}

TEST(FullDiskTest, FullDiskIsUnrecoverable) {
    SKIP_ON_WINDOWS("a wineserver does not see the test's mounts");
    const ScratchVolume volume(VolumeKind::Tmpfs, "64k");
    if (!volume.mounted()) {
        GTEST_SKIP() << volume.failure();
    }
    const fs::path& directory = volume.root();
    // Forty kilobytes fit once in 64 KiB, but not twice.
    const std::string record = dataLines(6) + std::string(std::size_t{40} * 1024, 'x') + "\r\n";
    const std::string oldCopy = "old\r\n";
    writeFile(directory / "ZEDEV.DAT", record);
    writeFile(directory / "ZEDEV.NEW", oldCopy);

    const ToolResult result = runBuiltTool({.directory = directory});

    EXPECT_TRUE(matchesWithDigitWildcards(
        result.output, expect.checking() + progress(1) + expect.unrecoverable(61, 500, anyMoment)))
        << result.output;
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(readFile(directory / "ZEDEV.DAT"), record);
    EXPECT_EQ(readFile(directory / "ZEDEV.NEW"), oldCopy);
    EXPECT_EQ(listTree(directory), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

// Whether strace's log shows a write to the copy (not to standard output)
// that failed with `error`.
bool copyWriteFailedWith(const std::string& log, const std::string& error) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("write(") && !line.starts_with("write(1,") &&
            line.find(") = -1 " + error + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A record that breaks off needs no room: only the whole records must fit.
// After a line ended by LF alone its bytes are written as they are read,
// until the volume is full; the failed write is then no failure of the copy.
TEST(FullDiskTest, BrokenRecordLargerThanTheFreeSpaceIsRepaired) {
    SKIP_ON_WINDOWS("a wineserver does not see the test's mounts");
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why << ", to show the write that found the volume full";
    }
    const ScratchVolume volume(VolumeKind::Tmpfs, "256k");
    if (!volume.mounted()) {
        GTEST_SKIP() << volume.failure();
    }
    const fs::path& directory = volume.root();
    const std::string brokenOff = dataLines(7, "\n") + std::string(std::size_t{200} * 1024, 'x');
    writeFile(directory / "ZEDEV.DAT", brokenOff);

    const auto [result, injected, log] = runTraced({.directory = directory}, {"-e", "trace=write"});

    EXPECT_TRUE(copyWriteFailedWith(log, "ENOSPC")) << "no write found the volume full\n" << log;
    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(readFile(directory / "ZEDEV.DAT") == brokenOff);
    EXPECT_TRUE(readFile(directory / "ZEDEV.NEW") == dataLines(7));
    EXPECT_EQ(listTree(directory), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

// As above, with the copy's writes stopped by a file size limit instead.
TEST(FileSizeLimitTest, BrokenRecordLargerThanTheLimitIsRepaired) {
    SKIP_ON_WINDOWS("a file size limit does not reach wine's writes");
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why << ", to show the write that went past the limit";
    }
    const TemporaryDirectory directory;
    const std::string brokenOff = dataLines(7, "\n") + std::string(std::size_t{4} << 20, 'x');
    writeFile(directory.path() / "ZEDEV.DAT", brokenOff);

    // strace runs under the limit too; its log of the writes stays far below it.
    const auto [result, injected, log] =
        runTraced({.directory = directory.path(),
                   .setUpChild =
                       [] {
                           const rlimit limit{1 << 20, 1 << 20};
                           return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
                       }},
                  {"-e", "trace=write"});

    EXPECT_TRUE(copyWriteFailedWith(log, "EFBIG")) << "no write went past the limit\n" << log;
    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.DAT") == brokenOff);
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.NEW") == dataLines(7));
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

// A line that never ends is read to its end, but not written out: what a
// record that breaks off costs in writing is bounded, however long it is.
TEST(WritingBoundTest, BrokenRecordCostsBoundedWriting) {
    SKIP_ON_WINDOWS("write counts are Linux's");
    const TemporaryDirectory directory;
    const fs::path dataFile = directory.path() / "ZEDEV.DAT";
    writeFile(dataFile, dataLines(7) + "a third of a gigabyte of NUL bytes follows");
    fs::resize_file(dataFile, std::uintmax_t{256} << 20);  // Sparse: costs no disk.

    const ToolResult result = runBuiltTool({.directory = directory.path()});

    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), dataLines(7));
    ASSERT_TRUE(result.bytesWritten.has_value()) << "no /proc/PID/io here";
    EXPECT_LE(*result.bytesWritten, std::uint64_t{16} << 20);
}

TEST_F(OldCopyTest, DataFileIsOpenedForReadingOnly) {
    SKIP_ON_WINDOWS("POSIX permissions, tested as another user");
    fs::permissions(directory.path(), fs::perms::all);
    fs::permissions(directory.path() / "ZEDEV.DAT",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(directory.path() / "ZEDEV.NEW", fs::perms::all);
    const ToolResult result = runUnprivileged(directory.path());
    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << noUnprivilegedRun;
    }
    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.DAT"), data);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), copyOfData);
}

struct ModeCase {
    fs::perms data;
    mode_t umask;
};

class CopyModeTest : public OldCopyTest, public ::testing::WithParamInterface<ModeCase> {};

// As cp makes a new file: the data file's read and write bits, less the
// umask, so a private data file never gets a copy that others may read.
TEST_P(CopyModeTest, CopyIsNeverMoreOpenThanTheDataFile) {
    SKIP_ON_WINDOWS("wine creates files under its server's umask");
    const ModeCase& c = GetParam();
    fs::permissions(directory.path() / "ZEDEV.DAT", c.data);
    const mode_t umask = c.umask;
    const ToolResult result = runBuiltTool({.directory = directory.path(), .setUpChild = [umask] {
                                                ::umask(umask);
                                                return true;
                                            }});
    EXPECT_EQ(result.exitStatus, 1);
    const auto expected = static_cast<fs::perms>(static_cast<mode_t>(c.data) & 0666 & ~umask);
    EXPECT_EQ(fs::status(directory.path() / "ZEDEV.NEW").permissions(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CopyModeTest,
    ::testing::Values(ModeCase{fs::perms(0644), 022}, ModeCase{fs::perms(0644), 027},
                      ModeCase{fs::perms(0600), 022}, ModeCase{fs::perms(0600), 0},
                      ModeCase{fs::perms(0640), 002}, ModeCase{fs::perms(0755), 022},
                      ModeCase{fs::perms(0666), 0}, ModeCase{fs::perms(0400), 022}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
        char name[32];
        std::snprintf(name, sizeof name, "Data%04oUmask%03o",
                      static_cast<unsigned>(info.param.data),
                      static_cast<unsigned>(info.param.umask));
        return std::string(name);
    });

// Where the copy is made: as a file without a name, the usual case, or
// under a temporary name, on file systems that have no unnamed files.
enum class CopyKind { Unnamed, Named };

struct InterruptCase {
    int signal;
    CopyKind kind;
};

void PrintTo(const InterruptCase& c, std::ostream* out) {
    *out << signalName(c.signal);
}

// Whether the process holds a file that has no name.
bool holdsUnnamedFile(int pid) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().ends_with(" (deleted)")) {
            return true;
        }
    }
    return false;
}

// Runs the tool held in its first message by a stopped terminal, after it
// has begun its copy of the kind asked for.
ToolRun heldRun(const fs::path& directory, CopyKind kind) {
    ToolRun run{.directory = directory,
                .device = OutputDevice::StoppedTerminal,
                // Signals that dump core would leave the core file too.
                .setUpChild = [] {
                    const rlimit noCore{0, 0};
                    return ::setrlimit(RLIMIT_CORE, &noCore) == 0;
                }};
    // In a sanitizer build, the fault signals are the tool's own to handle,
    // not AddressSanitizer's.
    run.environment = {{"ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}};
    run.unnamedFilesRefused = kind == CopyKind::Named;
    return run;
}

// Whether the process waits in a system call: once its copy has begun, the
// only one it can wait in is the write to the stopped terminal.
bool waiting(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string fields{std::istreambuf_iterator<char>(stat), {}};
    const std::size_t nameEnd = fields.rfind(')');
    return nameEnd != std::string::npos && fields.compare(nameEnd, 3, ") S") == 0;
}

// Waits until the tool has begun its copy and is held in its first message,
// with its colour set where it shows colour: a signal before then finds less
// to clean up, the more so under an emulator, which takes longer to get there.
bool copyStarted(const RunningTool& tool, const fs::path& directory, CopyKind kind) {
    return pollUntil([&] {
        const bool begun =
            kind == CopyKind::Named ? listTree(directory).size() > 2 : holdsUnnamedFile(tool.pid());
        return begun && waiting(tool.pid());
    });
}

class InterruptTest : public OldCopyTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptTest, RunEndedByASignalLeavesNoTraceAndEndsByThatSignal) {
    SKIP_ON_WINDOWS("POSIX signals; Windows has Ctrl+C events instead");
    SKIP_WITHOUT_PSEUDO_TERMINAL();
    const InterruptCase& c = GetParam();
    if (c.kind == CopyKind::Unnamed) {
        SKIP_WITHOUT_LINUX_EXTRAS(
            "a file without a name (O_TMPFILE), which only the Linux build makes");
    }
    if (c.signal == SIGRTMIN && toolTarget().emulated) {
        // qemu keeps the host's first real-time signals for itself and
        // delivers them as ones the tool's C library reserves.
        GTEST_SKIP() << "needs a native run: an emulator changes the first real-time signal";
    }
    RunningTool tool = startBuiltTool(heldRun(directory.path(), c.kind));
    const bool started = copyStarted(tool, directory.path(), c.kind);
    tool.sendSignal(c.signal);
    const ToolResult result = tool.finish();

    EXPECT_TRUE(started);
    EXPECT_EQ(result.signal, c.signal);
    expectFilesAsTheyWere();
}

std::vector<InterruptCase> interruptCases() {
    std::vector<InterruptCase> cases;
    for (const int signalNumber : runEndingSignals()) {
        cases.push_back({signalNumber, CopyKind::Unnamed});
        cases.push_back({signalNumber, CopyKind::Named});
    }
    // Nothing can clean up after SIGKILL: only a copy without a name leaves nothing.
    cases.push_back({SIGKILL, CopyKind::Unnamed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::ValuesIn(interruptCases()),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return signalName(info.param.signal) +
                                    (info.param.kind == CopyKind::Named ? "Named" : "");
                         });

TEST_F(OldCopyTest, SignalPutsTheTerminalColourBack) {
    SKIP_ON_WINDOWS("POSIX signals; Windows has Ctrl+C events instead");
    SKIP_WITHOUT_PSEUDO_TERMINAL();
    // The copy the build makes by itself: a build without files without a
    // name gives it a temporary name.
    const CopyKind kind = toolTarget().linuxExtras ? CopyKind::Unnamed : CopyKind::Named;
    ToolRun run = heldRun(directory.path(), kind);
    run.environment.emplace_back("NO_COLOR", std::nullopt);
    run.environment.emplace_back("TERM", "xterm");
    RunningTool tool = startBuiltTool(run);
    const bool started = copyStarted(tool, directory.path(), kind);
    tool.sendSignal(SIGINT);
    const ToolResult result = tool.finish();

    EXPECT_TRUE(started);
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_TRUE(result.output.ends_with("\x1b[0m")) << result.output;
    expectFilesAsTheyWere();
}

}  // namespace
}  // namespace rozori::blackbox
