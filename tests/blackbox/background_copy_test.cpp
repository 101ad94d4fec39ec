// On file systems where the system's copy moves every byte (tmpfs, ext4),
// a long record whose lines all end with CR LF is copied in the background
// while the next one is read. The copy is the same as it is without, whether
// the system offers the background copy, refuses it, or fails in it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "long_line_files.h"
#include "run_ending_signals.h"
#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

struct CopyingVolume {
    VolumeKind kind;
    const char* size;
};

struct BackgroundRun {
    const char* name;
    FileBytes data;
    FileBytes copy;
    int dotsShown;
    bool repaired;
    bool copiedInBackground;  // Whether any record is.
};

void PrintTo(const std::tuple<CopyingVolume, BackgroundRun>& c, std::ostream* out) {
    *out << nameOf(std::get<0>(c).kind) << std::get<1>(c).name;
}

// A volume of the test's own, so that the file system is known.
class OnVolume {
  protected:
    void mount(const CopyingVolume& volume) {
        if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a volume takes root";
        }
        volume_.emplace(volume.kind, volume.size);
        if (!volume_->mounted()) {
            GTEST_SKIP() << volume_->failure();
        }
    }

    [[nodiscard]] fs::path root() const { return volume_->root(); }
    // What the volume holds, but for ext4's own directory.
    [[nodiscard]] std::set<std::string> filesLeft() const {
        std::set<std::string> files = listTree(root());
        files.erase("lost+found");
        return files;
    }

  private:
    std::optional<ScratchVolume> volume_;
};

class BackgroundCopyTest
    : public ::testing::TestWithParam<std::tuple<CopyingVolume, BackgroundRun>>,
      protected OnVolume {
  protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("io_uring is Linux's");
        mount(std::get<0>(GetParam()));
    }
};

TEST_P(BackgroundCopyTest, CopyHoldsTheFormatsBytes) {
    const BackgroundRun& c = std::get<1>(GetParam());
    const std::string data = c.data();
    writeFile(root() / "ZEDEV.DAT", data);

    const TracedResult traced = runTraced({.directory = root()}, {"-e", "trace=io_uring_setup"});

    EXPECT_EQ(traced.result.output,
              expect.checking() + dots(c.dotsShown) +
                  (c.repaired ? expect.repaired("ZEDEV.NEW") : expect.valid("ZEDEV.DAT")));
    EXPECT_EQ(traced.result.exitStatus, c.repaired ? 1 : 0);
    EXPECT_TRUE(readFile(root() / "ZEDEV.NEW") == c.copy()) << "the copy is not as expected";
    EXPECT_TRUE(readFile(root() / "ZEDEV.DAT") == data) << "the data file changed";
    EXPECT_EQ(filesLeft(), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
    // A kernel without io_uring, or one that filters it, copies at once.
    if (c.copiedInBackground && !ringsOffered()) {
        GTEST_SKIP() << "the system offers no io_uring here";
    }
    const bool ringMade = traced.log.find("io_uring_setup(") != std::string::npos &&
                          traced.log.find("= -1") == std::string::npos;
    EXPECT_EQ(ringMade, c.copiedInBackground) << traced.log;
}

// A record of 21 MiB, more than the system is handed at a time, between
// short ones.
std::string longRecordBetweenShortOnes() {
    return dataLines(7) + longLines(7, "\r\n", 'a', std::size_t{3} << 20) + dataLines(7);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, BackgroundCopyTest,
    ::testing::Combine(
        ::testing::Values(CopyingVolume{VolumeKind::Tmpfs, "96M"},
                          CopyingVolume{VolumeKind::Ext4, "96M"}),
        ::testing::Values(BackgroundRun{"CrLfLines", crLfRecords, crLfRecords, 40, false, true},
                          BackgroundRun{"CrLfLinesThenTheEndMark", crLfRecordsThenTheEndMark,
                                        crLfRecords, 40, false, true},
                          // The copy's lines are written: nothing goes in the background.
                          BackgroundRun{"LfLines", lfRecords, crLfRecords, 40, false, false},
                          BackgroundRun{"CrLines", crRecords, crLfRecords, 40, false, false},
                          // The first three records go in the background, the rest is written.
                          BackgroundRun{"LoneLfInTheFourthRecord", loneLfInFourthRecord,
                                        loneLfInFourthRecordCopied, 40, false, true},
                          BackgroundRun{"RecordThatBreaksOff", crLfRecordsThenABrokenOne,
                                        crLfRecords, 44, true, true},
                          BackgroundRun{"LongRecordBetweenShortOnes", longRecordBetweenShortOnes,
                                        longRecordBetweenShortOnes, 24, false, true})),
    [](const ::testing::TestParamInfo<std::tuple<CopyingVolume, BackgroundRun>>& info) {
        std::string kind = nameOf(std::get<0>(info.param).kind);
        kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
        return kind + std::get<1>(info.param).name;
    });

// The system's calls for the background copy made to fail under strace.
struct RingFault {
    const char* name;
    std::vector<std::string> injection;
    // Whether the failed call is sure to be made: a wait is needed only if
    // the copy has not ended by the time the tool waits for it.
    bool surelyMade = true;
    // Whether failing it fails the run, where it is made.
    bool failsTheRun = false;
    // Whether the sanitizers' runtime makes the same call for itself.
    bool runtimeMakesIt = false;
    // Whether the call is made only once the ring has been made.
    bool afterTheRing = true;
};

void PrintTo(const RingFault& c, std::ostream* out) {
    *out << c.name;
}

class BackgroundCopyFaultTest : public ::testing::TestWithParam<RingFault>, protected OnVolume {
  protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("io_uring is Linux's");
        mount({VolumeKind::Tmpfs, "96M"});
    }
};

// A record 14 MiB long, the file's last: the system is handed all of it at
// once, so the run's later calls of io_uring_enter only wait for it.
std::string lastRecordLong() {
    return dataLines(7) + longLines(7, "\r\n", 'a', std::size_t{2} << 20);
}
const std::string oldCopy = "the copy of an earlier run\r\n";

// Where the ring cannot be made or is not taken, the copy is made at once.
// Where it was taken but cannot be waited for, what the system still writes
// is not known: the run fails, and the earlier copy stays as it was.
TEST_P(BackgroundCopyFaultTest, CopyIsWholeOrNotMade) {
    const std::string data = lastRecordLong();
    writeFile(root() / "ZEDEV.DAT", data);
    writeFile(root() / "ZEDEV.NEW", oldCopy);

    const RingFault& c = GetParam();
    if (c.runtimeMakesIt && toolTarget().sanitized) {
        GTEST_SKIP() << "the sanitizers' runtime would fail in the tool's place";
    }
    if (c.afterTheRing && !ringsOffered()) {
        GTEST_SKIP() << "the system offers no io_uring here";
    }
    const auto [result, injected, log] = runTraced({.directory = root()}, c.injection);

    if (c.surelyMade) {
        EXPECT_TRUE(injected) << log;
    }
    if (c.failsTheRun && injected) {
        EXPECT_TRUE(matchesWithDigitWildcards(
            result.output, expect.checking() + dots(16) + expect.unrecoverable(57, 45, anyMoment)))
            << result.output;
        EXPECT_EQ(result.exitStatus, 4);
        EXPECT_TRUE(readFile(root() / "ZEDEV.NEW") == oldCopy) << "the earlier copy changed";
    } else {
        EXPECT_EQ(result.output, expect.checking() + dots(16) + expect.valid("ZEDEV.DAT"));
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(readFile(root() / "ZEDEV.NEW") == data) << "the copy is not whole";
    }
    EXPECT_TRUE(readFile(root() / "ZEDEV.DAT") == data) << "the data file changed";
    EXPECT_EQ(filesLeft(), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BackgroundCopyFaultTest,
    ::testing::Values(
        RingFault{"RingThatCannotBeMade",
                  {"-e", "inject=io_uring_setup:error=ENOSYS"},
                  true,
                  false,
                  false,
                  false},
        RingFault{"RingThatIsRefused",
                  {"-e", "inject=io_uring_setup:error=EPERM"},
                  true,
                  false,
                  false,
                  false},
        RingFault{"RingThatCannotBeMapped",
                  // 32-bit systems map by mmap2.
                  {"-e", "trace=mmap,mmap2,io_uring_setup", "-e",
                   "inject=mmap,mmap2:error=ENOMEM:when=2+"},
                  true,
                  false,
                  true},
        // Not a question that guards anything: unanswered, the copy is made at once.
        RingFault{"FileSystemThatCannotBeAsked",
                  {"-e", "inject=fstatfs,fstatfs64:error=EIO"},
                  true,
                  false,
                  false,
                  false},
        // The first fcntl is the data file's; the pipe's size cannot be set or read.
        RingFault{"PipeWhoseSizeCannotBeTold", {"-e", "inject=fcntl,fcntl64:error=EBADF:when=2+"}},
        RingFault{"PipeThatCannotBeMade", {"-e", "inject=pipe2:error=EMFILE"}, true, false, true},
        RingFault{"CopyThatIsNotTaken", {"-e", "inject=io_uring_enter:error=EBUSY:when=1"}},
        RingFault{"InterruptedWaitIsMadeAgain",
                  {"-e", "inject=io_uring_enter:error=EINTR:when=2"},
                  false},
        RingFault{"WaitThatFails", {"-e", "inject=io_uring_enter:error=EIO:when=2+"}, false, true}),
    [](const ::testing::TestParamInfo<RingFault>& info) { return info.param.name; });

// A signal that ends the run while the kernel copies a record in the
// background leaves no trace, whether the copy has no name or a temporary
// one, and the run ends by that signal.
struct SignalCase {
    int signal;
    bool named;  // The file system refuses files without a name.
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << signalName(c.signal) << (c.named ? " named" : "");
}

class SignalDuringBackgroundCopyTest : public ::testing::TestWithParam<SignalCase>,
                                       protected OnVolume {
  protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("io_uring is Linux's");
        if (!ringsOffered()) {
            GTEST_SKIP() << "the system offers no io_uring here";
        }
        mount({VolumeKind::Tmpfs, "96M"});
    }
};

// The process strace started: the tool.
int tracedChild(int tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) +
                           "/children");
    int child = -1;
    children >> child;
    return child;
}

TEST_P(SignalDuringBackgroundCopyTest, LeavesNoTraceAndEndsByTheSignal) {
    const SignalCase& c = GetParam();
    const std::string data = lastRecordLong();
    writeFile(root() / "ZEDEV.DAT", data);
    writeFile(root() / "ZEDEV.NEW", oldCopy);
    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    // The first call hands the kernel the copy; the tool is then held on its
    // way back, the copy handed over but not yet taken.
    ToolRun run{.directory = root(),
                // The fault signals are the tool's own to handle, not the
                // sanitizers'; and they leave no core file.
                .environment = {{"ASAN_OPTIONS",
                                 "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}},
                .setUpChild =
                    [] {
                        const rlimit noCore{0, 0};
                        return ::setrlimit(RLIMIT_CORE, &noCore) == 0;
                    },
                .wrapper = {"strace", "-o", log.string(), "-qq", "-e", "trace=io_uring_enter", "-e",
                            "inject=io_uring_enter:delay_exit=1000000:when=1"}};
    run.unnamedFilesRefused = c.named;
    RunningTool tool = startBuiltTool(run);
    bool held = false;
    for (int wait = 0; wait < 1000 && !held; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held = readFile(log).value_or("").find("io_uring_enter(") != std::string::npos;
    }
    const int child = tracedChild(tool.pid());
    if (held && child > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(child, c.signal);
    }
    const ToolResult result = tool.finish();
    if (!held) {
        GTEST_SKIP() << "the system made no background copy here";
    }

    EXPECT_EQ(result.signal, c.signal);
    EXPECT_TRUE(readFile(root() / "ZEDEV.DAT") == data) << "the data file changed";
    EXPECT_TRUE(readFile(root() / "ZEDEV.NEW") == oldCopy) << "the earlier copy changed";
    EXPECT_EQ(filesLeft(), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

std::vector<SignalCase> signalCases() {
    std::vector<SignalCase> cases;
    for (const int signalNumber : runEndingSignals()) {
        cases.push_back({signalNumber, false});
        cases.push_back({signalNumber, true});
    }
    // Nothing can clean up after SIGKILL: only a copy without a name leaves nothing.
    cases.push_back({SIGKILL, false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringBackgroundCopyTest,
                         ::testing::ValuesIn(signalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return signalName(info.param.signal) +
                                    (info.param.named ? "Named" : "");
                         });

}  // namespace
}  // namespace rozori::blackbox
