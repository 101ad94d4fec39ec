// The Linux build names its unnamed copy through /proc/self/fd, which only
// the proc file system makes a way to the copy: where something else stands
// at /proc (a tmpfs or a plain directory holding a stale link, say), a
// link made there would give the copy's name to whatever the link points
// to. The tool must end as it always does, with the checked bytes under the
// copy's name, and the file the stale link points to left alone; where
// there is no /proc at all, the copy takes a temporary name from the start.
// Each run gets a /proc of its own in a mount namespace of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

// What stands at /proc for the run.
enum class ProcStandIn {
    // A tmpfs whose self/fd/N are links to another file.
    TmpfsWithStaleLinks,
    // A directory of the test's own, bound over /proc, holding such links.
    PlainDirectoryWithStaleLinks,
    // An empty directory: no /proc at all.
    NothingAtAll,
};

struct ProcCase {
    const char* name;
    ProcStandIn standIn;
    bool earlierCopy;
};

void PrintTo(const ProcCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string data = dataLines(7);
const std::string earlierCopy = "the copy of an earlier run\r\n";
const std::string unrelated = "someone else's file, which a stale link points to\n";

// The descriptors a stale /proc links to the other file: every one a small
// run may hold, whatever numbers it is given.
constexpr int plantedDescriptors = 64;

// Says in the child, on its standard error (the test's), why the setup
// cannot be done, for the test's skip.
bool setupFailedBecause(const std::string& why) {
    // What cannot be written is lost: the skip then gives no reason.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, why.data(), why.size());
    return false;
}

// The same, for the call that just failed.
bool setupFailed(const char* what) {
    return setupFailedBecause(std::string(what) + ": " + std::strerror(errno));
}

// Links <directory>/<process>/fd/N to `target` for every N and each of the
// names a process may reach its own entry by.
bool plantStaleLinks(const std::string& directory, const std::string& target) {
    for (const std::string& process :
         {std::string("self"), std::string("thread-self"), std::to_string(::getpid())}) {
        std::string entry = directory;
        entry += "/" + process;
        if ((::mkdir(entry.c_str(), 0755) != 0 && errno != EEXIST) ||
            (::mkdir((entry + "/fd").c_str(), 0755) != 0 && errno != EEXIST)) {
            return setupFailed("cannot make a stale /proc entry");
        }
        for (int descriptor = 0; descriptor < plantedDescriptors; ++descriptor) {
            const std::string link = entry + "/fd/" + std::to_string(descriptor);
            if (::symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) {
                return setupFailed("cannot plant a stale link");
            }
        }
    }
    return true;
}

// In the child, before the tool starts: a mount namespace of its own, with
// `standIn` at /proc.
bool replaceProc(ProcStandIn standIn, const std::string& standInDirectory,
                 const std::string& planted) {
    if (::unshare(CLONE_NEWNS) != 0) {
        return setupFailed("no mount namespace of its own");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return setupFailed("cannot make its mounts private");
    }
    if (standIn == ProcStandIn::TmpfsWithStaleLinks) {
        if (::mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0) {
            return setupFailed("cannot mount a tmpfs at /proc");
        }
    } else if (::mount(standInDirectory.c_str(), "/proc", nullptr, MS_BIND, nullptr) != 0) {
        return setupFailed("cannot bind a directory over /proc");
    }
    // Planted here, where the process's own number is the tool's.
    if (standIn != ProcStandIn::NothingAtAll && !plantStaleLinks("/proc", planted)) {
        return false;
    }
    // What the tool will find there.
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/fd/3", target, sizeof target);
    const bool stale =
        length > 0 && std::string(target, static_cast<std::size_t>(length)) == planted;
    if (stale != (standIn != ProcStandIn::NothingAtAll)) {
        return setupFailedBecause("the stand-in for /proc is not as arranged");
    }
    return true;
}

// Whether strace's log shows a temporary name created for the copy and
// renamed to the copy's name.
bool showsTemporaryNameRenamed(const std::string& log) {
    bool created = false;
    bool renamed = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool temporary = line.find("\".rozori-") != std::string::npos;
        created |= temporary && line.starts_with("open") &&
                   line.find("O_CREAT") != std::string::npos &&
                   line.find(") = -1") == std::string::npos;
        renamed |= temporary && line.starts_with("rename") &&
                   line.find("\"ZEDEV.NEW\"") != std::string::npos && line.ends_with(") = 0");
    }
    return created && renamed;
}

class ProcFileSystemTest : public ::testing::TestWithParam<ProcCase> {};

TEST_P(ProcFileSystemTest, CopyIsTheCheckedFileWhateverStandsAtProc) {
    SKIP_ON_WINDOWS("Linux's /proc");
    if (toolTarget().emulated) {
        GTEST_SKIP() << "under an emulator /proc serves the emulator as well as the tool";
    }
    if (toolTarget().sanitized) {
        GTEST_SKIP() << "the sanitizers' runtime reads the process's maps from /proc as it starts";
    }
    const ProcCase& c = GetParam();
    const bool traced = c.standIn == ProcStandIn::NothingAtAll;
    if (const std::string why = whyTheToolCannotBeTraced(); traced && !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The other file is on the copy's file system, where a link to it could
    // be given the copy's name.
    const TemporaryDirectory base;
    const fs::path directory = base.path() / "run";
    const fs::path planted = base.path() / "OTHER.TXT";
    const fs::path standIn = base.path() / "proc";
    fs::create_directory(directory);
    fs::create_directory(standIn);
    writeFile(planted, unrelated);
    writeFile(directory / "ZEDEV.DAT", data);
    if (c.earlierCopy) {
        writeFile(directory / "ZEDEV.NEW", earlierCopy);
    }
    const ProcStandIn kind = c.standIn;
    const ToolRun run{.directory = directory, .setUpChild = [kind, standIn, planted] {
                          return replaceProc(kind, standIn.string(), planted.string());
                      }};

    std::string log;
    ToolResult result;
    if (traced) {
        TracedResult tracedRun = runTraced(run, {});
        result = std::move(tracedRun.result);
        log = std::move(tracedRun.log);
    } else {
        result = runBuiltTool(run);
    }
    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << "cannot give the tool a /proc of the test's own in a mount namespace "
                        "(needs root, or CAP_SYS_ADMIN: run the tests as root): "
                     << result.errors;
    }

    EXPECT_EQ(result.output, expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(directory / "ZEDEV.DAT"), data);
    EXPECT_EQ(readFile(directory / "ZEDEV.NEW"), data) << "the copy is not the checked file";
    struct stat copy {};
    struct stat other {};
    ASSERT_EQ(::lstat((directory / "ZEDEV.NEW").c_str(), &copy), 0);
    ASSERT_EQ(::stat(planted.c_str(), &other), 0);
    EXPECT_FALSE(copy.st_dev == other.st_dev && copy.st_ino == other.st_ino)
        << "the copy's name was given to the file the stale link points to";
    EXPECT_EQ(copy.st_nlink, 1U);
    EXPECT_EQ(readFile(planted), unrelated);
    EXPECT_EQ(other.st_nlink, 1U);
    EXPECT_EQ(listTree(directory), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
    if (traced) {
        EXPECT_TRUE(showsTemporaryNameRenamed(log))
            << "the copy did not take a temporary name that was then renamed:\n"
            << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, ProcFileSystemTest,
    ::testing::Values(
        ProcCase{"TmpfsWithStaleLinks", ProcStandIn::TmpfsWithStaleLinks, false},
        ProcCase{"TmpfsWithStaleLinksAndAnEarlierCopy", ProcStandIn::TmpfsWithStaleLinks, true},
        ProcCase{"PlainDirectoryWithStaleLinks", ProcStandIn::PlainDirectoryWithStaleLinks, false},
        ProcCase{"PlainDirectoryWithStaleLinksAndAnEarlierCopy",
                 ProcStandIn::PlainDirectoryWithStaleLinks, true},
        ProcCase{"NoProcAtAll", ProcStandIn::NothingAtAll, false},
        ProcCase{"NoProcAtAllAndAnEarlierCopy", ProcStandIn::NothingAtAll, true}),
    [](const ::testing::TestParamInfo<ProcCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
