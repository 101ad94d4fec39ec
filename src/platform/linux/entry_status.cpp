/*
 * Asks the kernel what decides whether a name in a directory can be replaced: an entry's identity,
 * mode, owner and locking attributes, and the process's own rights. Both status functions go
 * through one statx call; where that leaves a directory's attributes empty, its flags can be asked
 * for separately.
 */
#include "platform/posix/entry_status.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

namespace {

constexpr unsigned lockedAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
// The device numbers and the attributes have no bit here, as statx fills them in without being
// asked.
constexpr unsigned statusWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;

// The attributes come with the status, where the file system reports them.
FileError statusOf(int directory, const char* name, int flags, EntryStatus& status) {
    struct statx found {};
    if (retryingInterrupts([&] { return ::statx(directory, name, flags, statusWanted, &found); }) !=
        0) {
        return lastOsError();
    }
    status.device = makedev(found.stx_dev_major, found.stx_dev_minor);
    status.inode = found.stx_ino;
    status.mode = found.stx_mode;
    status.owner = found.stx_uid;
    status.attributes.reset();
    // Both bits must be in the mask: with only one reported, the attributes stay empty, so that an
    // unknown one is not taken for unset.
    if ((found.stx_attributes_mask & lockedAttributes) == lockedAttributes) {
        status.attributes = LockedAttributes{(found.stx_attributes & STATX_ATTR_IMMUTABLE) != 0,
                                             (found.stx_attributes & STATX_ATTR_APPEND) != 0};
    }
    return {};
}

}  // namespace

FileError statusOfDirectory(int directory, EntryStatus& status) {
    // With AT_EMPTY_PATH the empty name stands for the open descriptor itself.
    return statusOf(directory, "", AT_EMPTY_PATH, status);
}

FileError statusOfEntry(int directory, const std::string& name, EntryStatus& status) {
    return statusOf(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, status);
}

FileError flagsOfDirectory(int directory, std::optional<LockedAttributes>& attributes) {
    int flags = 0;
    if (retryingInterrupts([&] { return ::ioctl(directory, FS_IOC_GETFLAGS, &flags); }) != 0) {
        // These errors mean that there are no flags to read, which is no failure: `attributes`
        // stays as the caller passed it.
        if (errno == ENOTTY || errno == EINVAL || meansNotSupported(errno) || errno == ENOSYS) {
            return {};
        }
        return lastOsError();
    }
    attributes = LockedAttributes{(static_cast<unsigned>(flags) & FS_IMMUTABLE_FL) != 0,
                                  (static_cast<unsigned>(flags) & FS_APPEND_FL) != 0};
    return {};
}

// It holds the files' owner's rights (CAP_FOWNER).
bool overridesFileOwnership() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // The capabilities come in 32-bit words: CAP_FOWNER is number 3, so it is bit 3 of word 0.
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

}  // namespace rozori
