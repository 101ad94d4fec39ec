// Runs at once on one data file, and who may read the copy. Two runs that
// put their copies in one directory take turns there: the second waits
// until the first has ended, and each leaves a whole copy and nothing else.
// The copy is never more open than the data file: not to a group the data
// file does not give it, and not to anyone a directory's default access
// list would name.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

const std::string data = dataLines(8);  // One whole record, one broken off.
const std::string copyOfData = dataLines(7);
const std::string earlierCopy = "the copy of an earlier run\r\n";
const std::set<std::string> dataAndCopy = {"ZEDEV.DAT", "ZEDEV.NEW"};

// The call that gives the copy the name ZEDEV.NEW: the link of the file
// without a name, or the rename from a temporary name where an earlier copy
// is to be replaced.
std::optional<LoggedCall> namingOfTheCopy(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return (line.starts_with("linkat(") || line.starts_with("renameat")) &&
               line.find(", \"ZEDEV.NEW\"") != std::string::npos;
    });
}

// Starts the tool under strace, which logs its flock calls to `log`.
RunningTool startLoggingLocks(ToolRun run, const fs::path& log) {
    run.wrapper = {"strace", "-o", log.string(), "-qq", "-e", "trace=flock"};
    run.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return startBuiltTool(run);
}

bool hasExited(const RunningTool& tool) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(tool.pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid == tool.pid();
}

// The process strace started, the tool.
std::optional<int> tracedTool(const RunningTool& strace) {
    const std::vector<int> children = strace.children();
    return children.empty() ? std::nullopt : std::optional<int>(children.front());
}

// Whether strace's log of flock calls shows one still waiting: begun, with
// no result yet.
bool waitsInFlock(const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("flock(") && (line.find("<unfinished ...>") != std::string::npos ||
                                           line.find(") = ") == std::string::npos)) {
            return true;
        }
    }
    return false;
}

// Whether the kernel's table of locks shows `waiter` waiting for the flock
// that `holder` holds, on the same file.
bool waitsForTheLockOf(int waiter, int holder) {
    std::ifstream locks("/proc/locks");
    std::set<std::string> held;
    std::set<std::string> awaited;
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 11585 fe:00:10953477 0 EOF", and a
        // request that waits with "->" after the number.
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        fields >> number >> kind;
        const bool waiting = kind == "->";
        if (waiting) {
            fields >> kind;
        }
        std::string mode;
        std::string access;
        int pid = 0;
        std::string file;
        if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> file)) {
            continue;
        }
        if (waiting && pid == waiter) {
            awaited.insert(file);
        } else if (!waiting && pid == holder) {
            held.insert(file);
        }
    }
    for (const std::string& file : awaited) {
        if (held.contains(file)) {
            return true;
        }
    }
    return false;
}

struct TurnCase {
    const char* name;
    std::optional<std::string> earlierCopy;  // ZEDEV.NEW before both runs.
};

void PrintTo(const TurnCase& c, std::ostream* out) {
    *out << c.name;
}

class TakingTurnsTest : public ::testing::TestWithParam<TurnCase> {};

// The first run is stopped once its copy has its name, with the directory
// still held; the second, started then, waits in its flock for as long as
// the first is stopped, and goes on once it has ended.
TEST_P(TakingTurnsTest, SecondRunWaitsUntilTheFirstHasEnded) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    SKIP_WITHOUT_LINUX_EXTRAS(
        "the flock on the copy's directory, which only the Linux build takes");
    const TurnCase& c = GetParam();
    const auto arrange = [&c](const fs::path& directory) {
        writeFile(directory / "ZEDEV.DAT", data);
        if (c.earlierCopy) {
            writeFile(directory / "ZEDEV.NEW", *c.earlierCopy);
        }
    };
    const std::optional<LoggedCall> held = pickFromARun({}, arrange, namingOfTheCopy);
    ASSERT_TRUE(held.has_value());
    const TemporaryDirectory directory;
    arrange(directory.path());
    const TemporaryDirectory logDirectory;
    const fs::path firstLog = logDirectory.path() / "first.log";
    const fs::path secondLog = logDirectory.path() / "second.log";

    RunningTool first = startStoppedAfter({.directory = directory.path()}, *held, firstLog);
    const bool stopped = pollUntil([&] {
        return readFile(firstLog).value_or("").find("--- stopped by SIGSTOP") != std::string::npos;
    });
    std::optional<int> firstTool;
    if (stopped) {
        pollUntil([&] { return (firstTool = tracedTool(first)).has_value(); });
    }
    if (!stopped || !firstTool) {
        const ToolResult firstResult = first.finish();
        FAIL() << "the first run was never stopped as it named its copy, " << held->line << "\n"
               << readFile(firstLog).value_or("") << firstResult.output;
    }

    RunningTool second = startLoggingLocks({.directory = directory.path()}, secondLog);
    bool secondWaited = false;
    pollUntil([&] {
        const std::optional<int> secondTool = tracedTool(second);
        secondWaited = secondTool && waitsForTheLockOf(*secondTool, *firstTool) &&
                       waitsInFlock(readFile(secondLog).value_or(""));
        return secondWaited || hasExited(second);
    });
    const bool secondEndedMeanwhile = hasExited(second);
    const std::string secondLogMeanwhile = readFile(secondLog).value_or("");
    ::kill(*firstTool, SIGCONT);
    const ToolResult firstResult = first.finish();
    const ToolResult secondResult = second.finish();

    EXPECT_FALSE(secondEndedMeanwhile) << "the second run ended while the first was stopped";
    EXPECT_TRUE(secondWaited && !secondEndedMeanwhile)
        << "the second run was never seen waiting in its flock for the first run's lock\n"
        << secondLogMeanwhile;
    const std::string repaired = expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW");
    EXPECT_EQ(firstResult.output, repaired);
    EXPECT_EQ(firstResult.exitStatus, 1);
    EXPECT_EQ(secondResult.output, repaired);
    EXPECT_EQ(secondResult.exitStatus, 1);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.DAT"), data);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.NEW"), copyOfData);
    EXPECT_EQ(listTree(directory.path()), dataAndCopy);
}

INSTANTIATE_TEST_SUITE_P(Turns, TakingTurnsTest,
                         ::testing::Values(TurnCase{"NoEarlierCopy", std::nullopt},
                                           TurnCase{"EarlierCopyReplaced", earlierCopy}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                             return info.param.name;
                         });

// Holds each run it is given before the tool starts, until it is opened, so
// that runs start at one moment rather than one fork and exec apart.
class StartingGate {
  public:
    StartingGate() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
    }
    ~StartingGate() {
        open();
        ::close(ends_[0]);
    }
    StartingGate(const StartingGate&) = delete;
    StartingGate& operator=(const StartingGate&) = delete;

    [[nodiscard]] ToolRun held(ToolRun run) const {
        const int waiting = ends_[0];
        const int opening = ends_[1];
        // In the child: the end of the pipe, once no process holds its
        // writing end, is the opening.
        run.setUpChild = [waiting, opening] {
            ::close(opening);
            char byte = 0;
            ssize_t count = 0;
            while ((count = ::read(waiting, &byte, 1)) < 0 && errno == EINTR) {
            }
            return count == 0;
        };
        return run;
    }

    void open() {
        if (ends_[1] >= 0) {
            ::close(ends_[1]);
            ends_[1] = -1;
        }
    }

  private:
    int ends_[2] = {-1, -1};
};

// Untraced runs in pairs, started together on the same data file: the run
// that finds the directory held waits for its turn, and however their steps
// fall, each repairs the data file, the copy is whole, and neither leaves a
// temporary file of its own or of the other's behind.
TEST(RunsAtOnceTest, PairsOfRunsEachLeaveOneWholeCopy) {
    if (toolTarget().emulated) {
        GTEST_SKIP() << "needs a native run: hundreds of runs, each starting an emulator, "
                        "would take minutes";
    }
    // A sanitizer build starts each run in about half a second: a few pairs
    // there, the many here where a run takes milliseconds.
    const int pairs = toolTarget().sanitized ? 10 : 200;
    const std::string repaired = expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW");
    for (int pair = 1; pair <= pairs; ++pair) {
        const TemporaryDirectory directory;
        writeFile(directory.path() / "ZEDEV.DAT", data);
        StartingGate gate;
        RunningTool first = startBuiltTool(gate.held({.directory = directory.path()}));
        RunningTool second = startBuiltTool(gate.held({.directory = directory.path()}));
        gate.open();
        const ToolResult firstResult = first.finish();
        const ToolResult secondResult = second.finish();

        const bool asExpected = firstResult.output == repaired && firstResult.exitStatus == 1 &&
                                secondResult.output == repaired && secondResult.exitStatus == 1 &&
                                readFile(directory.path() / "ZEDEV.DAT") == data &&
                                readFile(directory.path() / "ZEDEV.NEW") == copyOfData &&
                                listTree(directory.path()) == dataAndCopy;
        if (!asExpected) {
            ADD_FAILURE() << "pair " << pair << " of " << pairs << ":\nfirst run, exit "
                          << firstResult.exitStatus << ":\n"
                          << firstResult.output << "second run, exit " << secondResult.exitStatus
                          << ":\n"
                          << secondResult.output << "ZEDEV.NEW holds:\n"
                          << readFile(directory.path() / "ZEDEV.NEW").value_or("(no file)\n")
                          << "files left: " << ::testing::PrintToString(listTree(directory.path()));
            return;
        }
    }
}

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

constexpr const char* noUnprivilegedRun =
    "needs root and the user nobody, and TMPDIR not noexec (no switch to that user, or the "
    "copy of the tool it may reach cannot be run)";

// A group that nobody is not in, to own the data file or the directory.
std::optional<gid_t> othersGroup() {
    const group* staff = ::getgrnam("staff");
    if (staff == nullptr || staff->gr_gid == nogroup) {
        return std::nullopt;
    }
    return staff->gr_gid;
}

bool setOwnerAndMode(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
    return ::chown(path.c_str(), owner, group) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// Where the group that may read the data file and the group that a new file
// in the directory gets differ.
struct GroupCase {
    const char* name;
    bool dataInOthersGroup;       // The data file's group is staff, else nogroup.
    bool directoryInOthersGroup;  // The directory is root:staff and setgid, else nobody's.
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.name;
}

class CopyGroupTest : public ::testing::TestWithParam<GroupCase> {};

// The copy's group may read it only where that group may read the data
// file: the copy takes the data file's group, or gives its group nothing.
TEST_P(CopyGroupTest, GroupMayReadTheCopyOnlyWhereItMayReadTheDataFile) {
    SKIP_ON_WINDOWS("POSIX groups, tested as another user");
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files to nobody and to the group staff";
    }
    const std::optional<gid_t> staff = othersGroup();
    if (!staff) {
        GTEST_SKIP() << "needs a group staff that the user nobody is not in";
    }
    const GroupCase& c = GetParam();
    const TemporaryDirectory temporary;
    const fs::path directory = temporary.path() / "data";
    fs::create_directory(directory);
    const fs::path dataFile = directory / "ZEDEV.DAT";
    writeFile(dataFile, data);
    const gid_t dataGroup = c.dataInOthersGroup ? *staff : nogroup;
    ASSERT_TRUE(::chmod(temporary.path().c_str(), 0755) == 0);
    ASSERT_TRUE(setOwnerAndMode(dataFile, nobody, dataGroup, 0640));
    ASSERT_TRUE(c.directoryInOthersGroup ? setOwnerAndMode(directory, 0, *staff, 02777)
                                         : setOwnerAndMode(directory, nobody, nogroup, 0755));

    const ToolResult result = runBuiltTool(asUnprivilegedUser({.directory = directory}));
    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << noUnprivilegedRun;
    }

    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dataFile), data);
    EXPECT_EQ(readFile(directory / "ZEDEV.NEW"), copyOfData);
    EXPECT_EQ(listTree(directory), dataAndCopy);
    struct stat copy {};
    ASSERT_EQ(::lstat((directory / "ZEDEV.NEW").c_str(), &copy), 0);
    EXPECT_TRUE(copy.st_gid == dataGroup || (copy.st_mode & 070) == 0)
        << "the copy's group " << copy.st_gid << " is not the data file's, " << dataGroup
        << ", and has mode " << std::oct << (copy.st_mode & 07777);
    EXPECT_EQ(copy.st_mode & 07777 & ~0640U, 0U)
        << "the copy's mode " << std::oct << (copy.st_mode & 07777) << " is more open than 0640";
}

INSTANTIATE_TEST_SUITE_P(
    Groups, CopyGroupTest,
    ::testing::Values(
        // The copy is made in nobody's own group, which may not read the data file.
        GroupCase{"DataFileInAGroupTheUserIsNotIn", true, false},
        // The copy is made in the directory's group, which may not read the data file.
        GroupCase{"SetgidDirectoryOfAnotherGroup", false, true}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

constexpr const char* accessList = "system.posix_acl_access";

// The access list of the file at `path`; empty where it has none.
std::optional<std::string> accessListOf(const fs::path& path) {
    std::string list(65536, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), accessList, list.data(), list.size());
    if (size < 0) {
        return std::nullopt;
    }
    list.resize(static_cast<std::size_t>(size));
    return list;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;  // NOLINT(cert-env33-c)
}

// A directory whose default access list lets the user daemon read every new
// file: the copy gets the data file's access list instead, here none, and
// so grants daemon nothing that the data file does not.
TEST(CopyAccessListTest, DefaultAccessListOfTheDirectoryGrantsNothingMore) {
    SKIP_ON_WINDOWS("POSIX access lists, tested as another user");
    SKIP_WITHOUT_LINUX_EXTRAS("access lists, which only the Linux build gives the copy");
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files to nobody";
    }
    if (!run("setfacl --version")) {
        GTEST_SKIP() << "needs setfacl: sudo apt-get install acl";
    }
    const TemporaryDirectory temporary;
    const fs::path directory = temporary.path() / "data";
    fs::create_directory(directory);
    const fs::path dataFile = directory / "ZEDEV.DAT";
    writeFile(dataFile, data);
    ASSERT_TRUE(::chmod(temporary.path().c_str(), 0755) == 0);
    ASSERT_TRUE(setOwnerAndMode(dataFile, nobody, nogroup, 0600));
    ASSERT_TRUE(setOwnerAndMode(directory, nobody, nogroup, 0755));
    if (!run("setfacl -d -m u:daemon:r '" + directory.string() + "'")) {
        GTEST_SKIP() << "needs access lists on the file system of TMPDIR, and the user daemon";
    }
    // A new file there does get an access list that names daemon.
    const fs::path probe = directory / "PROBE";
    writeFile(probe, "");
    const bool inherited = accessListOf(probe).has_value();
    fs::remove(probe);
    ASSERT_TRUE(inherited) << "a new file in the directory got no access list from its default";
    ASSERT_FALSE(accessListOf(dataFile).has_value());

    const ToolResult result = runBuiltTool(asUnprivilegedUser({.directory = directory}));
    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << noUnprivilegedRun;
    }

    EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(directory / "ZEDEV.NEW"), copyOfData);
    EXPECT_EQ(listTree(directory), dataAndCopy);
    EXPECT_EQ(accessListOf(directory / "ZEDEV.NEW"), accessListOf(dataFile))
        << "the copy has an access list the data file does not have";
    EXPECT_EQ(fs::status(directory / "ZEDEV.NEW").permissions(), fs::perms(0600));
}

}  // namespace
}  // namespace rozori::blackbox
