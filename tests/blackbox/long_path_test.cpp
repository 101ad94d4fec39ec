// A data file deeper than the longest path the system takes whole
// (PATH_MAX) is found, in any case, and copied beside itself like any
// other. The test builds, reads and removes such trees one name at a time,
// since it may not hand the system their paths whole either.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

// Directories of the longest name the system allows, as many as make a path
// of PATH_MAX - 1 bytes: the longest it takes whole, so that any name below
// them takes a path from above them past it.
constexpr int levelsToTheLimit = PATH_MAX / (NAME_MAX + 1);

std::string levelName(int level) {
    std::string name = "Level-" + std::to_string(100 + level).substr(1) + "-";
    name.resize(NAME_MAX, 'x');
    return name;
}

std::string upperCased(std::string text) {
    for (char& byte : text) {
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    }
    return text;
}

std::string joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) {
        path += (path.empty() ? "" : "/") + name;
    }
    return path;
}

// An open directory, closed when it goes.
class Directory {
  public:
    explicit Directory(int fd) : fd_(fd) {}
    Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~Directory() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    Directory& operator=(Directory&&) = delete;

    [[nodiscard]] int get() const { return fd_; }

    // Goes on into `name`; false where it cannot.
    bool enter(const std::string& name) {
        const int next =
            ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            return false;
        }
        ::close(fd_);
        fd_ = next;
        return true;
    }

  private:
    int fd_;
};

Directory openAlong(const fs::path& start, const std::vector<std::string>& names) {
    Directory directory(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : names) {
        if (!directory.enter(name)) {
            throw std::runtime_error("cannot enter " + name);
        }
    }
    return directory;
}

void writeAt(const Directory& directory, const std::string& name, const std::string& bytes) {
    const int fd = ::openat(directory.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        throw std::runtime_error("cannot write " + name);
    }
}

// Empty when `name` is no regular file.
std::optional<std::string> readAt(const Directory& directory, const std::string& name) {
    struct stat status {};
    if (::fstatat(directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const int fd = ::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

// Adds the paths of the entries below `directory` to `names`, each after
// `prefix`.
void listBelow(int directory, const std::string& prefix, std::set<std::string>& names) {
    DIR* listing = ::fdopendir(::dup(directory));
    if (listing == nullptr) {
        throw std::runtime_error("cannot list " + prefix);
    }
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        names.insert(prefix + name);
        struct stat status {};
        if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode)) {
            subdirectories.push_back(name);
        }
    }
    ::closedir(listing);
    for (const std::string& name : subdirectories) {
        const Directory below(
            ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        listBelow(below.get(), prefix + name + "/", names);
    }
}

// Twice as many levels as reach PATH_MAX below a directory of the test's
// own, the data file at the bottom.
class DeepTree {
  public:
    DeepTree(const std::string& dataName, const std::string& data) {
        for (int level = 1; level <= 2 * levelsToTheLimit; ++level) {
            levels_.push_back(levelName(level));
        }
        Directory directory = openAlong(top_.path(), {});
        for (const std::string& level : levels_) {
            if (::mkdirat(directory.get(), level.c_str(), 0755) != 0 || !directory.enter(level)) {
                throw std::runtime_error("cannot make " + level);
            }
        }
        writeAt(directory, dataName, data);
    }

    // rm removes a tree of any depth, where std::filesystem need not.
    ~DeepTree() {
        const std::string command = "rm -rf -- '" + (top_.path() / levels_.front()).string() + "'";
        if (std::system(command.c_str()) != 0) {  // NOLINT(cert-env33-c)
            ADD_FAILURE() << "could not remove the tree below " << top_.path();
        }
    }

    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    [[nodiscard]] const fs::path& top() const { return top_.path(); }
    [[nodiscard]] const std::vector<std::string>& levels() const { return levels_; }

    [[nodiscard]] std::set<std::string> entries() const {
        std::set<std::string> names;
        listBelow(openAlong(top_.path(), {}).get(), "", names);
        return names;
    }

    [[nodiscard]] std::optional<std::string> readAtTheBottom(const std::string& name) const {
        return readAt(openAlong(top_.path(), levels_), name);
    }

  private:
    TemporaryDirectory top_;
    std::vector<std::string> levels_;
};

struct DeepCase {
    const char* name;
    // How many levels down the tool runs: past PATH_MAX already at
    // levelsToTheLimit.
    int workingLevels;
    // The argument is the whole path from the root rather than from there.
    bool absolute;
    // The argument is upper-cased; the names on disk are not.
    bool inAnotherCase;
    // Eight lines rather than ten whole records.
    bool repaired;
};

void PrintTo(const DeepCase& c, std::ostream* out) {
    *out << c.name;
}

class LongPathTest : public ::testing::TestWithParam<DeepCase> {};

TEST_P(LongPathTest, FindsADataFilePastTheLimitAndCopiesItBesideIt) {
    SKIP_ON_WINDOWS("the tree is reached through POSIX descriptors, past PATH_MAX");
    const DeepCase& c = GetParam();
    const std::string dataName = c.inAnotherCase ? "zedev.dat" : "ZEDEV.DAT";
    const std::string copyName = c.inAnotherCase ? "zedev.new" : "ZEDEV.NEW";
    const std::string data = dataLines(c.repaired ? 8 : 70);
    const DeepTree tree(dataName, data);
    const std::vector<std::string>& levels = tree.levels();
    const std::vector<std::string> above(levels.begin(), levels.begin() + c.workingLevels);
    const std::vector<std::string> below(levels.begin() + c.workingLevels, levels.end());

    const std::string directories =
        c.absolute ? tree.top().string() + "/" + joined(levels) : joined(below);
    const std::string typedDirectory = c.inAnotherCase ? upperCased(directories) : directories;
    std::set<std::string> expectedEntries = tree.entries();
    expectedEntries.insert(joined(levels) + "/" + copyName);

    // The child reaches its working directory one name at a time.
    const auto enterWorkingDirectory = [&above] {
        for (const std::string& name : above) {
            if (::chdir(name.c_str()) != 0) {
                return false;
            }
        }
        return true;
    };
    const ToolResult result = runBuiltTool({.directory = tree.top(),
                                            .arguments = {typedDirectory + "/ZEDEV.DAT"},
                                            .setUpChild = enterWorkingDirectory});

    const std::string shown = upperCased(directories);
    EXPECT_EQ(result.output,
              c.repaired
                  ? expect.checking() + progress(1, 2) + expect.repaired(shown + "/ZEDEV.NEW")
                  : expect.checking() + progress(10) + expect.valid(shown + "/ZEDEV.DAT"));
    EXPECT_EQ(result.exitStatus, c.repaired ? 1 : 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(tree.readAtTheBottom(copyName), c.repaired ? dataLines(7) : data);
    EXPECT_EQ(tree.readAtTheBottom(dataName), data);
    EXPECT_EQ(tree.entries(), expectedEntries);
}

// From a working directory past PATH_MAX, the data file's directory is
// PATH_MAX - 1 bytes away, and the data file past it; from the top, or from
// the root, its directory is past PATH_MAX too.
INSTANTIATE_TEST_SUITE_P(
    DeepTrees, LongPathTest,
    ::testing::Values(
        DeepCase{"RelativeArgumentAsOnDisk", levelsToTheLimit, false, false, false},
        DeepCase{"RelativeArgumentInAnotherCase", levelsToTheLimit, false, true, true},
        DeepCase{"RelativeArgumentFromTheTop", 0, false, false, true},
        DeepCase{"AbsoluteArgumentAsOnDisk", 0, true, false, false},
        DeepCase{"AbsoluteArgumentInAnotherCase", levelsToTheLimit, true, true, true}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
