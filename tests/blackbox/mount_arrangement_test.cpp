// Mounts give files ways in that no directory entry shows. A file bound
// over the data file's name is the data file, though its own name is the
// copy's: replacing that name would leave the data file with none once the
// mount goes. /proc/PID/root and /proc/PID/cwd lead into another process's
// mount namespace, to what is mounted there, whatever stands at the same
// path here: the tool must find the data file where the path leads, judge
// the copy's place there, and put the copy beside the data file there.
// Each row's mounts are made by a process of the row's own in a mount
// namespace of its own, which stays until the row has looked at what the
// run left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

// The directory the row's mounts are made in, below the row's own.
const char* const mountedDirectory = "XYZ";

enum class Mounted {
    // The directory's ZEDEV.NEW bound over its ZEDEV.DAT.
    CopyOverDataFile,
    // A tmpfs over the directory: elsewhere it is the empty directory below.
    Tmpfs,
};

// How the run reaches the data file.
enum class Reach {
    // From inside the namespace, in the directory, with no argument.
    FromInside,
    // From outside, by an argument through /proc/PID/root.
    ThroughProcRoot,
    // From outside, by an argument through /proc/PID/cwd, the holder of the
    // namespace being in the directory.
    ThroughProcCwd,
};

enum class Verdict { Valid, Repaired, Refused, NotFound };

struct Entry {
    std::string path;  // Relative to the row's directory.
    enum Kind { File, Link, HardLink } kind;
    // A file's bytes, a link's target, or the path of the file that a hard
    // link is another name of.
    std::string content;
    nlink_t links = 1;  // For a file that the row expects: its count of names.
};

struct MountCase {
    const char* name;
    Mounted mounted;
    std::vector<Entry> entries;
    Reach reach;
    Verdict verdict;
    // What the namespace sees when the run is over.
    std::vector<Entry> left;
};

void PrintTo(const MountCase& c, std::ostream* out) {
    *out << c.name;
}

// Says why the setup cannot be done, for the row's skip.
std::string failedCall(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// In the holder, after fork(): a mount namespace of its own, with `mounted`
// made over `directory`, and the holder in it. Empty, or why not.
std::string mountInOwnNamespace(Mounted mounted, const std::string& directory) {
    if (::unshare(CLONE_NEWNS) != 0) {
        return failedCall("no mount namespace of its own");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failedCall("cannot make its mounts private");
    }
    if (mounted == Mounted::Tmpfs) {
        if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return failedCall("cannot mount a tmpfs");
        }
    } else if (::mount((directory + "/ZEDEV.NEW").c_str(), (directory + "/ZEDEV.DAT").c_str(),
                       nullptr, MS_BIND, nullptr) != 0) {
        return failedCall("cannot bind ZEDEV.NEW over ZEDEV.DAT");
    }
    if (::chdir(directory.c_str()) != 0) {
        return failedCall("cannot enter the mounted directory");
    }
    return {};
}

// A process holding a mount namespace with the row's mounts, until the
// object goes away. It says over a pipe when they are made, and waits for
// the end of another: no clock decides anything.
class NamespaceHolder {
  public:
    NamespaceHolder(Mounted mounted, const fs::path& directory) {
        int report[2];
        int release[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            failure_ = failedCall("pipe");
            return;
        }
        if (::pipe2(release, O_CLOEXEC) != 0) {
            failure_ = failedCall("pipe");
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            std::string answer = mountInOwnNamespace(mounted, directory.string());
            if (answer.empty()) {
                answer = ready;
            }
            // What cannot be written is lost: the row then skips without a reason.
            [[maybe_unused]] const ssize_t written =
                ::write(report[1], answer.data(), answer.size());
            ::close(report[1]);
            char byte = 0;
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        if (pid_ < 0) {
            failure_ = failedCall("fork");
            ::close(report[0]);
            ::close(release[1]);
            return;
        }
        release_ = release[1];
        std::string answer;
        char buffer[512];
        for (ssize_t count = 0; (count = ::read(report[0], buffer, sizeof buffer)) != 0;) {
            if (count > 0) {
                answer.append(buffer, static_cast<std::size_t>(count));
            } else if (errno != EINTR) {
                break;
            }
        }
        ::close(report[0]);
        if (answer != ready) {
            failure_ = answer.empty() ? "the holder of the mounts ended" : answer;
        }
    }

    ~NamespaceHolder() { end(); }
    NamespaceHolder(const NamespaceHolder&) = delete;
    NamespaceHolder& operator=(const NamespaceHolder&) = delete;

    // Lets the holder go, and its mounts with it.
    void end() {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

    // Empty once the mounts are made.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] std::string proc() const { return "/proc/" + std::to_string(pid_); }

  private:
    static constexpr const char* ready = "ready";
    int pid_ = -1;
    int release_ = -1;  // The holder waits for its end.
    std::string failure_;
};

// In the tool's child: the holder's mount namespace, and the directory in it.
bool joinNamespace(const std::string& namespaceFile, const std::string& directory) {
    const int handle = ::open(namespaceFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool joined = handle >= 0 && ::setns(handle, CLONE_NEWNS) == 0;
    const std::string why = joined ? "" : failedCall("cannot join the mount namespace");
    if (handle >= 0) {
        ::close(handle);
    }
    // Joining a mount namespace moves the process to its root.
    if (joined && ::chdir(directory.c_str()) == 0) {
        return true;
    }
    const std::string said = joined ? failedCall("cannot enter the mounted directory") : why;
    // What cannot be written is lost: the row then skips without a reason.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, said.data(), said.size());
    return false;
}

void arrange(const std::vector<Entry>& entries, const fs::path& directory) {
    for (const Entry& entry : entries) {
        const fs::path path = directory / entry.path;
        fs::create_directories(path.parent_path());
        switch (entry.kind) {
            case Entry::File:
                writeFile(path, entry.content);
                break;
            case Entry::Link:
                fs::create_symlink(entry.content, path);
                break;
            case Entry::HardLink:
                fs::create_hard_link(directory / entry.content, path);
                break;
        }
    }
}

// Whether `directory` holds `entries` and nothing else but their directories.
void expectTree(const fs::path& directory, const std::vector<Entry>& entries) {
    std::set<std::string> names;
    for (const Entry& entry : entries) {
        for (fs::path path = entry.path; !path.empty(); path = path.parent_path()) {
            names.insert(path.generic_string());
        }
        SCOPED_TRACE(entry.path);
        const fs::path path = directory / entry.path;
        if (entry.kind == Entry::Link) {
            ASSERT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(fs::read_symlink(path).string(), entry.content);
            continue;
        }
        EXPECT_EQ(readFile(path), entry.content);
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, entry.links);
    }
    EXPECT_EQ(listTree(directory), names);
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
    return text;
}

class MountArrangementTest : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountArrangementTest, FindsTheDataFileAndKeepsItWhereverMountsLead) {
    SKIP_ON_WINDOWS("POSIX mounts and Linux's /proc");
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, or CAP_SYS_ADMIN, to mount in a mount namespace of its own: "
                        "run the tests as root";
    }
    const MountCase& c = GetParam();
    // A build that cannot tell the proc file system's links follows their
    // text, checks it against where the kernel goes, and goes on from there
    // where the two agree (a root, "/" in another mount namespace), but
    // finds no file where they differ (a working directory, whose text is a
    // path of that namespace's).
    const bool failsClosed = c.reach == Reach::ThroughProcCwd && !toolTarget().linuxExtras;
    const TemporaryDirectory base;
    const fs::path directory = base.path() / mountedDirectory;
    fs::create_directory(directory);
    // A bind mount needs its two files first; a tmpfs hides what was there.
    if (c.mounted == Mounted::CopyOverDataFile) {
        arrange(c.entries, base.path());
    }
    NamespaceHolder holder(c.mounted, directory);
    if (!holder.failure().empty()) {
        GTEST_SKIP() << "cannot mount in a mount namespace of its own (needs root, / a mount "
                        "point, not a chroot): "
                     << holder.failure();
    }
    // The row's directory as the namespace sees it.
    const fs::path inside = holder.proc() + "/root" + base.path().string();
    if (c.mounted == Mounted::Tmpfs) {
        arrange(c.entries, inside);
    }

    ToolRun run{.directory = base.path()};
    std::string shownData = "ZEDEV.DAT";
    std::string shownCopy = "ZEDEV.NEW";
    if (c.reach == Reach::FromInside) {
        const std::string namespaceFile = holder.proc() + "/ns/mnt";
        run.setUpChild = [namespaceFile, directory] {
            return joinNamespace(namespaceFile, directory.string());
        };
    } else {
        const std::string way = c.reach == Reach::ThroughProcRoot
                                    ? holder.proc() + "/root" + directory.string()
                                    : holder.proc() + "/cwd";
        run.arguments = {way + "/ZEDEV.DAT"};
        // The messages show the path as typed, upper-cased.
        shownData = upperCased(way + "/ZEDEV.DAT");
        shownCopy = upperCased(way + "/ZEDEV.NEW");
    }
    const ToolResult result = runBuiltTool(run);
    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << "cannot run the tool in the row's mount namespace: " << result.errors;
    }

    switch (failsClosed ? Verdict::NotFound : c.verdict) {
        case Verdict::NotFound:
            EXPECT_EQ(result.output, expect.notFound(shownData));
            EXPECT_EQ(result.exitStatus, 3);
            break;
        case Verdict::Valid:
            EXPECT_EQ(result.output, expect.checking() + progress(1) + expect.valid(shownData));
            EXPECT_EQ(result.exitStatus, 0);
            break;
        case Verdict::Repaired:
            EXPECT_EQ(result.output,
                      expect.checking() + progress(1, 2) + expect.repaired(shownCopy));
            EXPECT_EQ(result.exitStatus, 1);
            break;
        case Verdict::Refused:
            EXPECT_TRUE(
                matchesWithDigitWildcards(result.output, expect.unrecoverable(58, 10, anyMoment)))
                << result.output;
            EXPECT_EQ(result.exitStatus, 4);
            break;
    }
    EXPECT_EQ(result.errors, "");
    {
        SCOPED_TRACE("inside the mount namespace");
        expectTree(inside, failsClosed ? c.entries : c.left);
    }

    // Once the mounts are gone, what they showed is there still, under the
    // names it had of its own; nothing came to the directory the tmpfs hid.
    holder.end();
    SCOPED_TRACE("after the mounts are gone");
    if (c.mounted == Mounted::Tmpfs) {
        EXPECT_EQ(listTree(base.path()), std::set<std::string>{mountedDirectory});
        return;
    }
    std::vector<Entry> afterwards = c.left;
    for (Entry& entry : afterwards) {
        if (entry.path == std::string(mountedDirectory) + "/ZEDEV.DAT") {
            entry.content = "";  // The empty file the copy was bound over.
        }
    }
    expectTree(base.path(), afterwards);
}

const std::string eight = dataLines(8);
const std::string seven = dataLines(7);
const std::string fourteen = dataLines(14);

using enum Entry::Kind;

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountArrangementTest,
    ::testing::Values(
        // The data file's only name of its own is the copy's.
        MountCase{"CopyBoundOverTheDataFile",
                  Mounted::CopyOverDataFile,
                  {{"XYZ/ZEDEV.NEW", File, eight}, {"XYZ/ZEDEV.DAT", File, ""}},
                  Reach::FromInside,
                  Verdict::Refused,
                  {{"XYZ/ZEDEV.NEW", File, eight}, {"XYZ/ZEDEV.DAT", File, eight}}},
        // Another name keeps the data file when the copy takes ZEDEV.NEW.
        MountCase{"CopyWithASecondNameBoundOverTheDataFile",
                  Mounted::CopyOverDataFile,
                  {{"XYZ/ZEDEV.NEW", File, eight},
                   {"XYZ/ZEDEV.DAT", File, ""},
                   {"KEPT.DAT", HardLink, "XYZ/ZEDEV.NEW"}},
                  Reach::FromInside,
                  Verdict::Repaired,
                  {{"XYZ/ZEDEV.NEW", File, seven},
                   {"XYZ/ZEDEV.DAT", File, eight},
                   {"KEPT.DAT", File, eight}}},
        // Here the directory is empty: the link and the copy are the namespace's.
        MountCase{"LinkToTheCopyThroughProcRoot",
                  Mounted::Tmpfs,
                  {{"XYZ/ZEDEV.NEW", File, fourteen}, {"XYZ/ZEDEV.DAT", Link, "ZEDEV.NEW"}},
                  Reach::ThroughProcRoot,
                  Verdict::Refused,
                  {{"XYZ/ZEDEV.NEW", File, fourteen}, {"XYZ/ZEDEV.DAT", Link, "ZEDEV.NEW"}}},
        MountCase{"LinkToTheCopyThroughProcCwd",
                  Mounted::Tmpfs,
                  {{"XYZ/ZEDEV.NEW", File, fourteen}, {"XYZ/ZEDEV.DAT", Link, "ZEDEV.NEW"}},
                  Reach::ThroughProcCwd,
                  Verdict::Refused,
                  {{"XYZ/ZEDEV.NEW", File, fourteen}, {"XYZ/ZEDEV.DAT", Link, "ZEDEV.NEW"}}},
        MountCase{"DataFileThroughProcRoot",
                  Mounted::Tmpfs,
                  {{"XYZ/ZEDEV.DAT", File, eight}},
                  Reach::ThroughProcRoot,
                  Verdict::Repaired,
                  {{"XYZ/ZEDEV.DAT", File, eight}, {"XYZ/ZEDEV.NEW", File, seven}}},
        MountCase{"DataFileThroughProcCwd",
                  Mounted::Tmpfs,
                  {{"XYZ/ZEDEV.DAT", File, eight}},
                  Reach::ThroughProcCwd,
                  Verdict::Repaired,
                  {{"XYZ/ZEDEV.DAT", File, eight}, {"XYZ/ZEDEV.NEW", File, seven}}},
        // The directory is the root of its file system: no parent on it.
        MountCase{"DataFileAtTheRootOfAFileSystem",
                  Mounted::Tmpfs,
                  {{"XYZ/ZEDEV.DAT", File, seven}},
                  Reach::FromInside,
                  Verdict::Valid,
                  {{"XYZ/ZEDEV.DAT", File, seven}, {"XYZ/ZEDEV.NEW", File, seven}}}),
    [](const ::testing::TestParamInfo<MountCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
