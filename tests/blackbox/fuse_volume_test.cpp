// Data files often live on FAT, exFAT or NTFS volumes (a USB stick, a
// Windows partition), which have no files without a name, no permissions and
// no links. Each is mounted here from a small image through FUSE, in the
// test's own mount namespace, and the tool must work there as anywhere.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

struct Volume {
    const char* name;
    const char* format;  // Makes the file system in the image $IMAGE.
    const char* mount;   // Mounts the image, or the loop device $DEVICE, at $MOUNT.
    bool needsLoopDevice;
};


bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;  // NOLINT(cert-env33-c)
}

std::string substituted(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
    }
    return text;
}

struct VolumeRun {
    const char* name;
    std::string data;
    std::string output;
    int exitStatus;
    std::string copy;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const std::tuple<Volume, VolumeRun>& c, std::ostream* out) {
    *out << std::get<0>(c).name << std::get<1>(c).name;
}

// A fresh FUSE volume for each run, gone with the test process's mount
// namespace.
class FuseVolumeTest : public ::testing::TestWithParam<std::tuple<Volume, VolumeRun>> {
  protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("FUSE volumes are mounted on Linux");
        if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::geteuid() != 0) {
            GTEST_SKIP() << "needs /dev/fuse and root: install fuse3, run the tests as root";
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "needs its own mounts: root, / a mount point (not a chroot)";
        }
        const Volume& volume = std::get<0>(GetParam());
        image_ = scratch_.path() / "volume.img";
        mounted_ = scratch_.path() / "mounted";
        fs::create_directory(mounted_);
        writeFile(image_, "");
        fs::resize_file(image_, std::uintmax_t{16} << 20);
        std::string mount = substituted(volume.mount, "$MOUNT", mounted_.string());
        if (!run(substituted(volume.format, "$IMAGE", image_.string()))) {
            GTEST_SKIP() << "needs its mkfs to format " << volume.name << ": " << volume.format;
        }
        if (volume.needsLoopDevice) {
            const std::string listed = (scratch_.path() / "device").string();
            // NOLINTNEXTLINE(cert-env33-c)
            if (std::system(("losetup -f --show " + image_.string() + " >" + listed +
                             " 2>/dev/null").c_str()) != 0) {
                GTEST_SKIP() << "needs a free loop device (modprobe loop) for " << volume.name;
            }
            std::ifstream(listed) >> device_;
            mount = substituted(mount, "$DEVICE", device_);
        } else {
            mount = substituted(mount, "$IMAGE", image_.string());
        }
        if (!run(mount)) {
            GTEST_SKIP() << "needs its FUSE driver to mount " << volume.name << ": " << mount;
        }
        mountedHere_ = true;
    }

    void TearDown() override {
        if (mountedHere_) {
            run("fusermount -u " + mounted_.string());
        }
        if (!device_.empty()) {
            run("losetup -d " + device_);
        }
    }

    TemporaryDirectory scratch_;
    fs::path image_;
    fs::path mounted_;
    std::string device_;
    bool mountedHere_ = false;
};

TEST_P(FuseVolumeTest, ChecksAndCopiesAsAnywhere) {
    const VolumeRun& c = std::get<1>(GetParam());
    writeFile(mounted_ / "ZEDEV.DAT", c.data);
    writeFile(mounted_ / "ZEDEV.NEW", "an older copy\r\n");

    const ToolResult result = runBuiltTool({.directory = mounted_});

    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_TRUE(readFile(mounted_ / "ZEDEV.NEW") == c.copy) << "the copy is not as expected";
    EXPECT_TRUE(readFile(mounted_ / "ZEDEV.DAT") == c.data) << "the data file changed";
    EXPECT_EQ(comparableNames(listTree(mounted_)), comparableNames({"ZEDEV.DAT", "ZEDEV.NEW"}));
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FuseVolumeTest,
    ::testing::Combine(
        ::testing::Values(Volume{"Fat", "mkfs.vfat $IMAGE", "fusefat -o rw+ $IMAGE $MOUNT", false},
                          // As root, exFAT's FUSE driver mounts block devices only.
                          Volume{"ExFat", "mkfs.exfat $IMAGE", "mount.exfat-fuse $DEVICE $MOUNT",
                                 true},
                          Volume{"Ntfs", "mkntfs -F -Q $IMAGE", "ntfs-3g $IMAGE $MOUNT", false}),
        ::testing::Values(VolumeRun{"Valid", dataLines(14),
                                    expect.checking() + progress(2) + expect.valid("ZEDEV.DAT"), 0,
                                    dataLines(14)},
                          VolumeRun{
                              "Repaired", dataLines(9),
                              expect.checking() + progress(1, 3) + expect.repaired("ZEDEV.NEW"), 1,
                              dataLines(7)},
                          VolumeRun{"ElevenRecords", dataLines(77),
                                    expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"),
                                    1, dataLines(70)})),
    [](const ::testing::TestParamInfo<std::tuple<Volume, VolumeRun>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace rozori::blackbox
