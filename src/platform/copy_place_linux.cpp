#include "platform/copy_place_linux.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ascii_case.h"
#include "platform/file_descriptor_posix.h"

namespace rozori {
namespace {

constexpr unsigned lockedAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

struct Attributes {
    bool immutable = false;
    bool appendOnly = false;
};

// The attributes statx reports, or, for a directory on a file system whose
// statx does not, those its flags hold. A file system that has neither has
// no such attributes.
FileError attributesOf(int directory, const struct statx& status, bool isTheDirectory,
                       Attributes& attributes) {
    if ((status.stx_attributes_mask & lockedAttributes) == lockedAttributes) {
        attributes.immutable = (status.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
        attributes.appendOnly = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
        return {};
    }
    if (!isTheDirectory) {
        // Opening the entry to ask would open whatever a planted name leads to.
        return {};
    }
    int flags = 0;
    if (retryingInterrupts([&] { return ::ioctl(directory, FS_IOC_GETFLAGS, &flags); }) != 0) {
        if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) {
            return {};
        }
        return lastOsError();
    }
    attributes.immutable = (static_cast<unsigned>(flags) & FS_IMMUTABLE_FL) != 0;
    attributes.appendOnly = (static_cast<unsigned>(flags) & FS_APPEND_FL) != 0;
    return {};
}

// Whether the process may remove or replace other users' names in a
// sticky directory: it owns the files' owner's rights (CAP_FOWNER).
bool overridesFileOwnership() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

constexpr unsigned statusWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;

FileError statusOf(int directory, const char* name, int flags, struct statx& status) {
    if (retryingInterrupts(
            [&] { return ::statx(directory, name, flags, statusWanted, &status); }) != 0) {
        return lastOsError();
    }
    return {};
}

dev_t deviceOf(const struct statx& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// Whether replacing `name` in the directory would replace a name on `route`.
bool routePassesThrough(const std::vector<DirectoryEntry>& route, const struct statx& holder,
                        const std::string& name, const struct statx* existing) {
    for (const DirectoryEntry& passed : route) {
        if (passed.device != deviceOf(holder) || passed.directory != holder.stx_ino) {
            continue;
        }
        if (passed.name == name) {
            return true;
        }
        // A file system that ignores case holds one entry under both spellings.
        if (existing != nullptr && passed.inode == existing->stx_ino &&
            sameIgnoringAsciiCase(passed.name, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

CopyPlaceCheck examineCopyPlace(int directory, const std::string& name,
                                const std::vector<DirectoryEntry>& route) {
    struct statx holder {};
    if (FileError error = statusOf(directory, "", AT_EMPTY_PATH, holder)) {
        return {{}, error};
    }
    struct statx existing {};
    bool earlierCopy = true;
    if (FileError error = statusOf(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, existing)) {
        if (errno != ENOENT) {
            return {{}, error};
        }
        earlierCopy = false;
    }
    if (routePassesThrough(route, holder, name, earlierCopy ? &existing : nullptr)) {
        return {{}, ErrorCode::FileAlreadyExists};
    }

    Attributes directoryAttributes;
    if (FileError error = attributesOf(directory, holder, true, directoryAttributes)) {
        return {{}, error};
    }
    Attributes copyAttributes;
    if (earlierCopy) {
        if (FileError error = attributesOf(directory, existing, false, copyAttributes)) {
            return {{}, error};
        }
    }
    const bool foreignInStickyDirectory =
        earlierCopy && (holder.stx_mode & S_ISVTX) != 0 && existing.stx_uid != ::geteuid() &&
        holder.stx_uid != ::geteuid() && !overridesFileOwnership();
    const bool locked = directoryAttributes.immutable || copyAttributes.immutable ||
                        copyAttributes.appendOnly || foreignInStickyDirectory ||
                        (directoryAttributes.appendOnly && earlierCopy);
    if (locked) {
        return {{}, ErrorCode::PermissionDenied};
    }
    return {{earlierCopy, directoryAttributes.appendOnly, deviceOf(holder)}, {}};
}

}  // namespace rozori
