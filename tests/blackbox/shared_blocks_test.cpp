// On file systems that share blocks between files (xfs with reflink,
// btrfs), the records of a data file whose lines all end with CR LF are
// copied at their own offsets, and the copy shares the data file's blocks
// instead of holding them again. Each volume is a small sparse image,
// mounted through a loop device in the test's own mount namespace; the copy
// is always what the format asks, shared or not. A build without the kernel
// copy (the portable one) shares nothing and writes the same bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "long_line_files.h"
#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

struct SharingVolume {
    VolumeKind kind;
    const char* imageSize;  // The least that the format accepts; sparse.
};

bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;  // NOLINT(cert-env33-c)
}

// Of the blocks of `file`, the share (0 to 1) that filefrag marks as shared
// with another file; empty when filefrag cannot tell.
std::optional<double> sharedShare(const fs::path& file, const fs::path& scratch) {
    const fs::path listing = scratch / "extents";
    // NOLINTNEXTLINE(cert-env33-c)
    if (std::system(
            ("filefrag -v " + file.string() + " >" + listing.string() + " 2>/dev/null").c_str()) !=
        0) {
        return std::nullopt;
    }
    std::ifstream in(listing);
    std::uint64_t shared = 0;
    std::uint64_t total = 0;
    // "   0:        0..     255:      34816..     35071:    256:             shared"
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string extent;
        std::string logical;
        std::string dots;
        std::string physical;
        std::string length;
        if (!(fields >> extent) || extent.empty() || extent.back() != ':' ||
            extent.find_first_not_of("0123456789:") != std::string::npos) {
            continue;
        }
        fields >> logical >> dots >> physical >> dots >> length;
        const std::uint64_t blocks = std::strtoull(length.c_str(), nullptr, 10);
        total += blocks;
        if (line.find("shared") != std::string::npos) {
            shared += blocks;
        }
    }
    if (total == 0) {
        return std::nullopt;
    }
    return static_cast<double>(shared) / static_cast<double>(total);
}

// Lines of 256 KiB (longLines), so that a record is 1.75 MiB and the part
// of it that cannot be shared (up to its first block boundary, and its last
// block) is small beside it.
struct SharingRun {
    const char* name;
    FileBytes data;
    FileBytes copy;
    std::string progressShown;
    bool repaired;
    // Bounds of the share of the copy's blocks that the data file shares.
    double leastShared;
    double mostShared;
};

void PrintTo(const std::tuple<SharingVolume, SharingRun>& c, std::ostream* out) {
    *out << nameOf(std::get<0>(c).kind) << std::get<1>(c).name;
}

class SharedBlocksTest : public ::testing::TestWithParam<std::tuple<SharingVolume, SharingRun>> {
  protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("loop devices and reflinks are Linux's");
        if (toolTarget().emulated) {
            GTEST_SKIP() << "needs a native run: an emulator may not pass on copy_file_range";
        }
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to mount an image: run the tests as root";
        }
        if (!runQuietly("command -v filefrag")) {
            GTEST_SKIP() << "needs filefrag: sudo apt-get install e2fsprogs";
        }
        const SharingVolume& volume = std::get<0>(GetParam());
        volume_.emplace(volume.kind, volume.imageSize);
        if (!volume_->mounted()) {
            GTEST_SKIP() << volume_->failure();
        }
        mounted_ = volume_->root();
    }

    TemporaryDirectory scratch_;
    std::optional<ScratchVolume> volume_;
    fs::path mounted_;
};

TEST_P(SharedBlocksTest, CopyHoldsTheFormatsBytesAndSharesWhatItCan) {
    const SharingRun& c = std::get<1>(GetParam());
    const std::string data = c.data();
    writeFile(mounted_ / "ZEDEV.DAT", data);

    const ToolResult result = runBuiltTool({.directory = mounted_});

    EXPECT_EQ(result.output,
              expect.checking() + c.progressShown +
                  (c.repaired ? expect.repaired("ZEDEV.NEW") : expect.valid("ZEDEV.DAT")));
    EXPECT_EQ(result.exitStatus, c.repaired ? 1 : 0);
    EXPECT_TRUE(readFile(mounted_ / "ZEDEV.NEW") == c.copy()) << "the copy is not as expected";
    EXPECT_TRUE(readFile(mounted_ / "ZEDEV.DAT") == data) << "the data file changed";
    EXPECT_EQ(listTree(mounted_), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
    const std::optional<double> shared = sharedShare(mounted_ / "ZEDEV.NEW", scratch_.path());
    ASSERT_TRUE(shared.has_value()) << "filefrag cannot list the copy's blocks";
    if (!toolTarget().linuxExtras) {
        // Copied by the tool's own reads and writes: nothing to share.
        EXPECT_EQ(*shared, 0.0);
        return;
    }
    EXPECT_GE(*shared, c.leastShared);
    EXPECT_LE(*shared, c.mostShared);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SharedBlocksTest,
    ::testing::Combine(
        ::testing::Values(SharingVolume{VolumeKind::Xfs, "300M"},
                          SharingVolume{VolumeKind::Btrfs, "128M"}),
        ::testing::Values(
            SharingRun{"CrLfLines", crLfRecords, crLfRecords, progress(5), false, 0.99, 1.0},
            // The copy is all shared: after the end mark nothing is copied.
            SharingRun{"CrLfLinesThenTheEndMark", crLfRecordsThenTheEndMark, crLfRecords,
                       progress(5), false, 0.99, 1.0},
            // Lines that the copy ends otherwise are written; only the first
            // line's text is at the same offset in both files, a 35th.
            SharingRun{"LfLines", lfRecords, crLfRecords, progress(5), false, 0.0, 0.03},
            SharingRun{"CrLines", crRecords, crLfRecords, progress(5), false, 0.0, 0.03},
            // The first three records are shared, the rest is written.
            SharingRun{"LoneLfInTheFourthRecord", loneLfInFourthRecord, loneLfInFourthRecordCopied,
                       progress(5), false, 0.59, 0.61},
            // The broken sixth record is cut away; the five before are shared.
            SharingRun{"RecordThatBreaksOff", crLfRecordsThenABrokenOne, crLfRecords,
                       progress(5, 4), true, 0.99, 1.0})),
    [](const ::testing::TestParamInfo<std::tuple<SharingVolume, SharingRun>>& info) {
        std::string kind = nameOf(std::get<0>(info.param).kind);
        kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
        return kind + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace rozori::blackbox
