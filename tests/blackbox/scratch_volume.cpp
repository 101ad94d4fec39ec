#include "scratch_volume.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace rozori::blackbox {
namespace {

bool takePrivateMounts() {
    static const bool taken = ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return taken;
}

bool commandWorks(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;  // NOLINT(cert-env33-c)
}

}  // namespace

const char* nameOf(VolumeKind kind) {
    return kind == VolumeKind::Tmpfs ? "tmpfs" : "ext4";
}

ScratchVolume::ScratchVolume(VolumeKind kind, const char* size) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rozori-volume-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        failure_ = std::string("no scratch directory: ") + std::strerror(errno);
        return;
    }
    base_ = pattern;
    root_ = base_ / "root";
    std::filesystem::create_directory(root_);
    if (!takePrivateMounts()) {
        failure_ =
            std::string("no mount namespace of its own (needs root): ") + std::strerror(errno);
        return;
    }
    if (kind == VolumeKind::Tmpfs) {
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", root_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) {
            failure_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        }
        return;
    }
    const std::filesystem::path image = base_ / "volume.img";
    if (!commandWorks("truncate -s " + std::string(size) + " '" + image.string() + "' && " +
                      "mkfs.ext4 -q -F '" + image.string() + "'")) {
        failure_ = "cannot make an ext4 image (mkfs.ext4 from e2fsprogs)";
        return;
    }
    // mount(8) sets up the loop device and frees it again when unmounted.
    mounted_ = commandWorks("mount -o loop '" + image.string() + "' '" + root_.string() + "'");
    if (!mounted_) {
        failure_ = "cannot mount an ext4 image on a loop device";
    }
}

ScratchVolume::~ScratchVolume() {
    if (mounted_) {
        ::umount2(root_.c_str(), MNT_DETACH);
    }
    if (!base_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
}

}  // namespace rozori::blackbox
