#include "scratch_volume.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace rozori::blackbox {
namespace {

// Takes a mount namespace for the test process, once; 0, or the error of
// the call that failed then, kept with the answer (errno by the time a
// later volume asks has long been another call's).
int takePrivateMounts() {
    static const int error = [] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return errno;
        }
        return 0;
    }();
    return error;
}

bool commandWorks(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;  // NOLINT(cert-env33-c)
}

// The command that makes the file system in the image named after it.
const char* formatCommand(VolumeKind kind) {
    switch (kind) {
        case VolumeKind::Ext4:
            return "mkfs.ext4 -q -F";
        case VolumeKind::Xfs:
            return "mkfs.xfs -q -m reflink=1";
        case VolumeKind::Btrfs:
            return "mkfs.btrfs -q";
        case VolumeKind::ExFat:
            return "mkfs.exfat";
        case VolumeKind::Tmpfs:
        case VolumeKind::Ramfs:
            break;
    }
    return "";
}

}  // namespace

const char* nameOf(VolumeKind kind) {
    switch (kind) {
        case VolumeKind::Tmpfs:
            return "tmpfs";
        case VolumeKind::Ext4:
            return "ext4";
        case VolumeKind::Xfs:
            return "xfs";
        case VolumeKind::Btrfs:
            return "btrfs";
        case VolumeKind::Ramfs:
            return "ramfs";
        case VolumeKind::ExFat:
            return "exfat";
    }
    return "?";
}

ScratchVolume::ScratchVolume(VolumeKind kind, const std::string& size)
    : root_(base_.path() / "root") {
    std::filesystem::create_directory(root_);
    if (const int error = takePrivateMounts(); error != 0) {
        failure_ =
            std::string("needs root, / a mount point (not a chroot): ") + std::strerror(error);
        return;
    }
    if (kind == VolumeKind::Tmpfs || kind == VolumeKind::Ramfs) {
        // ramfs has no size limit: it grows as its files do.
        const std::string options = kind == VolumeKind::Tmpfs ? "size=" + size : "";
        mounted_ = ::mount(nameOf(kind), root_.c_str(), nameOf(kind), 0, options.c_str()) == 0;
        if (!mounted_) {
            failure_ = std::string("needs root to mount a ") + nameOf(kind) + ": " + std::strerror(errno);
        }
        return;
    }
    // Sparse: the image costs only what the file system writes into it.
    const std::string image = (base_.path() / "volume.img").string();
    if (!commandWorks("truncate -s " + size + " '" + image + "' && " + formatCommand(kind) + " '" +
                      image + "'")) {
        failure_ =
            std::string("cannot make a ") + nameOf(kind) + " image (" + formatCommand(kind) + ")";
        return;
    }
    if (kind == VolumeKind::ExFat) {
        // As root, exFAT's FUSE driver mounts block devices only.
        const std::string listed = (base_.path() / "device").string();
        // NOLINTNEXTLINE(cert-env33-c)
        if (std::system(
                ("losetup -f --show '" + image + "' >'" + listed + "' 2>/dev/null").c_str()) != 0) {
            failure_ = "no loop device for an exfat image";
            return;
        }
        std::ifstream(listed) >> device_;
        mounted_ = commandWorks("mount.exfat-fuse '" + device_ + "' '" + root_.string() + "'");
        if (!mounted_) {
            failure_ = "cannot mount an exfat image through FUSE (mount.exfat-fuse)";
        }
        return;
    }
    // mount(8) sets up the loop device and frees it again when unmounted.
    mounted_ = commandWorks("mount -o loop '" + image + "' '" + root_.string() + "'");
    if (!mounted_) {
        failure_ = std::string("cannot mount a ") + nameOf(kind) + " image: no free loop device";
    }
}

ScratchVolume::~ScratchVolume() {
    if (mounted_) {
        ::umount2(root_.c_str(), MNT_DETACH);
    }
    if (!device_.empty()) {
        // Freed once the FUSE driver lets go of it, where it still holds it.
        commandWorks("losetup -d '" + device_ + "'");
    }
}

}  // namespace rozori::blackbox
