#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "tool_run.h"

namespace rozori::blackbox {

enum class VolumeKind {
    Tmpfs,
    Ext4,  // An image file on a loop device, as are the two below.
    Xfs,   // With reflinks, so that files can share blocks.
    Btrfs,
    // Its entries' status tells no locked attributes, nor do it answer for
    // flags: the file system that has none.
    Ramfs,
    // Through FUSE, from an image on a loop device: a file's change time is
    // its modification time, which a program may set back.
    ExFat,
};

// A small file system of the test's own, mounted in a mount namespace that
// the test process takes for itself, so that the tool sees it and nothing
// outside does, and it goes away with the test. Mounting needs root, and
// the images need their mkfs tool.
class ScratchVolume {
  public:
    // `size` as mount(8) and truncate(1) take it: "64k", "8M".
    explicit ScratchVolume(VolumeKind kind, const std::string& size = "8M");
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    // Why it is not, for a skip.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // The volume's root.
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  private:
    TemporaryDirectory base_;  // Holds the mount point and an image.
    std::filesystem::path root_;
    std::string device_;  // The loop device set up for a FUSE driver, if any.
    bool mounted_ = false;
    std::string failure_;
};

const char* nameOf(VolumeKind kind);
inline void PrintTo(VolumeKind kind, std::ostream* out) {
    *out << nameOf(kind);
}

}  // namespace rozori::blackbox
