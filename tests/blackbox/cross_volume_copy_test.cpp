// A record longer than the copy's buffer is copied inside the kernel only
// where the data file and the copy are on one file system. Where a link
// leads the data file's path onto another volume, the tool copies by its own
// reads, which look at the bytes again: a change that moved neither the data
// file's size nor its times is seen there. The other volume is a tmpfs in
// the test's own mount namespace; strace tells whether the kernel was asked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "long_line_files.h"
#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

// Seven lines of 256 KiB: one record, each line four times the copy's buffer.
std::string crLfRecord() {
    return longLines(7, "\r\n");
}
// Copied by position, line by line, since the copy ends the lines otherwise.
std::string lfRecord() {
    return longLines(7, "\n");
}

struct LineEnds {
    const char* name;
    FileBytes data;
    FileBytes copy;
};

enum class Volume {
    Home,   // Where the tool runs.
    Other,  // The scratch volume.
};

struct Place {
    Volume volume;
    std::string path;
};

struct Entry {
    Volume volume;
    std::string path;
    enum Kind { File, Directory, Link } kind;
    // A link's target; "@" at its start stands for the other volume's root.
    std::string target = {};
};

struct Arrangement {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> arguments;
    Place dataFile;  // The file itself, links followed.
    Place copy;
    std::string shownPath;  // The data file as the verdict names it.
    bool kernelCopies;      // Data file and copy share a file system.
};

void PrintTo(const std::tuple<Arrangement, LineEnds>& c, std::ostream* out) {
    *out << std::get<0>(c).name << std::get<1>(c).name;
}

// Where the test lays out both volumes, and where the tool runs.
class TwoVolumes {
  public:
    TwoVolumes() : other_(VolumeKind::Tmpfs) {}

    [[nodiscard]] const ScratchVolume& other() const { return other_; }
    [[nodiscard]] fs::path pathOf(const Place& place) const {
        return (place.volume == Volume::Home ? home_.path() : other_.root()) / place.path;
    }
    [[nodiscard]] const fs::path& home() const { return home_.path(); }

    void arrange(const std::vector<Entry>& entries, const std::string& data) const {
        for (const Entry& entry : entries) {
            const fs::path path = pathOf({entry.volume, entry.path});
            switch (entry.kind) {
                case Entry::File:
                    writeFile(path, data);
                    break;
                case Entry::Directory:
                    fs::create_directories(path);
                    break;
                case Entry::Link:
                    fs::create_symlink(entry.target.starts_with("@")
                                           ? other_.root().string() + entry.target.substr(1)
                                           : entry.target,
                                       path);
                    break;
            }
        }
    }

  private:
    TemporaryDirectory home_;  // On the file system that holds the temporary directories.
    ScratchVolume other_;
};

// Why these runs cannot be made here; empty where they can.
std::string whyVolumesCannotBeTraced() {
    if (toolTarget().windows) {
        return "POSIX only: mounts and symbolic links";
    }
    if (::geteuid() != 0) {
        return "needs root to mount a volume: run the tests as root";
    }
    return whyTheToolCannotBeTraced();
}

class CrossVolumeCopyTest : public ::testing::TestWithParam<std::tuple<Arrangement, LineEnds>> {
  protected:
    void SetUp() override {
        if (const std::string why = whyVolumesCannotBeTraced(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        volumes_.emplace();
        if (!volumes_->other().mounted()) {
            GTEST_SKIP() << volumes_->other().failure();
        }
    }

    std::optional<TwoVolumes> volumes_;
};

TEST_P(CrossVolumeCopyTest, KernelCopiesOnlyWithinOneFileSystem) {
    const auto& [arrangement, lineEnds] = GetParam();
    const std::string data = lineEnds.data();
    volumes_->arrange(arrangement.entries, data);
    const std::set<std::string> homeBefore = listTree(volumes_->home());
    const std::set<std::string> otherBefore = listTree(volumes_->other().root());

    const auto [result, injected, log] =
        runTraced({.directory = volumes_->home(), .arguments = arrangement.arguments},
                  {"-e", "trace=copy_file_range"});

    // A build without the Linux extras never asks the kernel to copy.
    EXPECT_EQ(log.find("copy_file_range(") != std::string::npos,
              arrangement.kernelCopies && toolTarget().linuxExtras)
        << log;
    EXPECT_EQ(result.output, expect.checking() + progress(1) + expect.valid(arrangement.shownPath));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(readFile(volumes_->pathOf(arrangement.copy)) == lineEnds.copy())
        << "the copy is not as expected";
    EXPECT_TRUE(readFile(volumes_->pathOf(arrangement.dataFile)) == data)
        << "the data file changed";
    // Nothing else is left anywhere: the copy is the one new name.
    std::set<std::string> homeAfter = listTree(volumes_->home());
    std::set<std::string> otherAfter = listTree(volumes_->other().root());
    (arrangement.copy.volume == Volume::Home ? homeAfter : otherAfter).erase(arrangement.copy.path);
    EXPECT_EQ(homeAfter, homeBefore);
    EXPECT_EQ(otherAfter, otherBefore);
}

using enum Entry::Kind;
constexpr Volume home = Volume::Home;
constexpr Volume other = Volume::Other;

INSTANTIATE_TEST_SUITE_P(
    Links, CrossVolumeCopyTest,
    ::testing::Combine(
        ::testing::Values(
            Arrangement{"DataFileBesideTheCopy",
                        {{home, "ZEDEV.DAT", File}},
                        {},
                        {home, "ZEDEV.DAT"},
                        {home, "ZEDEV.NEW"},
                        "ZEDEV.DAT",
                        true},
            // A link alone refuses nothing: the file it leads to is beside the copy.
            Arrangement{"LinkToAFileOnTheCopysVolume",
                        {{home, "REAL", Directory},
                         {home, "REAL/DATA.TXT", File},
                         {home, "ZEDEV.DAT", Link, "REAL/DATA.TXT"}},
                        {},
                        {home, "REAL/DATA.TXT"},
                        {home, "ZEDEV.NEW"},
                        "ZEDEV.DAT",
                        true},
            // The copy goes beside the data file, on the other volume with it.
            Arrangement{"DirectoryLinkToAnotherVolume",
                        {{other, "REAL", Directory},
                         {other, "REAL/ZEDEV.DAT", File},
                         {home, "VIA", Link, "@/REAL"}},
                        {"via/zedev.dat"},
                        {other, "REAL/ZEDEV.DAT"},
                        {other, "REAL/ZEDEV.NEW"},
                        "VIA/ZEDEV.DAT",
                        true},
            Arrangement{"DataFileLinkToAnotherVolume",
                        {{other, "ZEDEV.DAT", File}, {home, "ZEDEV.DAT", Link, "@/ZEDEV.DAT"}},
                        {},
                        {other, "ZEDEV.DAT"},
                        {home, "ZEDEV.NEW"},
                        "ZEDEV.DAT",
                        false},
            // The data file's directory is the other volume's, reached by a link beside the copy.
            Arrangement{"DataFileLinkThroughADirectoryOnAnotherVolume",
                        {{other, "REAL", Directory},
                         {other, "REAL/DATA.TXT", File},
                         {home, "VIA", Link, "@/REAL"},
                         {home, "ZEDEV.DAT", Link, "VIA/DATA.TXT"}},
                        {},
                        {other, "REAL/DATA.TXT"},
                        {home, "ZEDEV.NEW"},
                        "ZEDEV.DAT",
                        false}),
        ::testing::Values(LineEnds{"CrLfLines", crLfRecord, crLfRecord},
                          LineEnds{"LfLines", lfRecord, crLfRecord})),
    [](const ::testing::TestParamInfo<std::tuple<Arrangement, LineEnds>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// ZEDEV.DAT beside the copy, a link to the data file on the other volume.
std::vector<Entry> linkToAnotherVolume() {
    return {{other, "ZEDEV.DAT", File}, {home, "ZEDEV.DAT", Link, "@/ZEDEV.DAT"}};
}

struct FileTimes {
    off_t size;
    timespec modified;
    timespec changed;
};

bool operator==(const FileTimes& a, const FileTimes& b) {
    return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

FileTimes timesOf(int fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return {status.st_size, status.st_mtim, status.st_ctim};
}

// The data file's bytes through a shared mapping, whose page is dirty before
// the run: a write to it then changes neither the file's size nor its times.
class SharedMapping {
  public:
    explicit SharedMapping(const fs::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)),
          size_(static_cast<std::size_t>(fs::file_size(file))) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        bytes_ = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    }
    ~SharedMapping() {
        if (bytes_ != nullptr) {
            ::munmap(bytes_, size_);
        }
        ::close(fd_);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    [[nodiscard]] bool mapped() const { return bytes_ != nullptr; }
    [[nodiscard]] FileTimes times() const { return timesOf(fd_); }

    // A write of the byte that is there already makes the page dirty and
    // writable, so that the next write into it takes no fault.
    void dirtyPageAt(std::size_t offset) {
        volatile char* const byte = bytes_ + offset;
        *byte = *byte;
    }
    void write(std::size_t offset, std::string_view bytes) {
        std::memcpy(bytes_ + offset, bytes.data(), bytes.size());
    }

  private:
    int fd_;
    std::size_t size_;
    char* bytes_ = nullptr;
};

// The tool is held at its first positioned read of the data file (the
// record is checked and handed to the copy) while a line break is written
// into the record's first line. The kernel would have copied the new bytes
// unseen; the tool's own read finds the break, and the record counts as
// damaged.
TEST(ChangeOnAnotherVolumeTest, LineBreakWrittenThroughASharedMappingIsSeenByTheCopy) {
    if (const std::string why = whyVolumesCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (!straceKnowsCall("pread64")) {
        GTEST_SKIP() << "needs an strace that knows pread64 (Debian 12's)";
    }
    const TwoVolumes volumes;
    if (!volumes.other().mounted()) {
        GTEST_SKIP() << volumes.other().failure();
    }
    const std::string record = crLfRecord();
    const fs::path dataFile = volumes.other().root() / "ZEDEV.DAT";
    volumes.arrange(linkToAnotherVolume(), record);
    // Within the first piece the copy reads of the first line.
    const std::size_t changeAt = 1000;
    SharedMapping mapping(dataFile);
    ASSERT_TRUE(mapping.mapped());
    mapping.dirtyPageAt(changeAt);
    const FileTimes before = mapping.times();

    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    // The tool's own first positioned read, not the dynamic loader's.
    RunningTool tool = startHeldAtOwnCall({.directory = volumes.home()}, "pread64",
                                          "pread64,copy_file_range", log);
    const bool held = waitUntilHeld(log, "pread64");
    if (held) {
        mapping.write(changeAt, "\r\n");
    }
    const FileTimes after = mapping.times();
    const ToolResult result = tool.finish();
    ASSERT_TRUE(held) << "the tool made no positioned read of the data file\n" << result.errors;
    ASSERT_TRUE(after == before) << "the write moved the data file's size or times, which the "
                                    "tool would have seen without reading again";

    EXPECT_EQ(readFile(log).value_or("").find("copy_file_range("), std::string::npos);
    EXPECT_EQ(result.output, expect.checking() + progress(1) + expect.repaired("ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(readFile(volumes.home() / "ZEDEV.NEW") == "") << "the copy holds a record";
    std::string rewritten = record;
    rewritten.replace(changeAt, 2, "\r\n");
    EXPECT_TRUE(readFile(dataFile) == rewritten);
    EXPECT_EQ(listTree(volumes.home()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
}

}  // namespace
}  // namespace rozori::blackbox
