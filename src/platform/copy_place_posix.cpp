#include "platform/copy_place_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/ascii_case.h"
#include "platform/file_descriptor_posix.h"
#include "platform/linux_extras.h"

namespace rozori {
namespace {

// The attributes the status reports, or, for a directory on a file system
// whose status does not, those its flags hold. A file system that has
// neither has no such attributes.
FileError attributesOf(int directory, const EntryStatus& status, bool isTheDirectory,
                       LockedAttributes& attributes) {
    if (status.attributes) {
        attributes = *status.attributes;
        return {};
    }
    if (!isTheDirectory) {
        // Opening the entry to ask would open whatever a planted name leads to.
        return {};
    }
    std::optional<LockedAttributes> flags;
    if (FileError error = flagsOfDirectory(directory, flags)) {
        return error;
    }
    attributes = flags.value_or(LockedAttributes{});
    return {};
}

// Whether replacing `name` in the directory would replace a name on `route`.
bool routePassesThrough(const std::vector<DirectoryEntry>& route, const EntryStatus& holder,
                        const std::string& name, const EntryStatus* existing) {
    for (const DirectoryEntry& passed : route) {
        if (passed.device != holder.device || passed.directory != holder.inode) {
            continue;
        }
        if (passed.name == name) {
            return true;
        }
        // A file system that ignores case holds one entry under both spellings.
        if (existing != nullptr && passed.inode == existing->inode &&
            sameIgnoringAsciiCase(passed.name, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool takesTheDataFilesLastName(dev_t device, ino_t inode, const struct stat& data) {
    return device == data.st_dev && inode == data.st_ino && data.st_nlink < 2;
}

CopyPlaceCheck examineCopyPlace(int directory, const std::string& name,
                                const std::vector<DirectoryEntry>& route, const struct stat& data) {
    EntryStatus holder;
    if (FileError error = statusOfDirectory(directory, holder)) {
        return {{}, error};
    }
    EntryStatus existing;
    bool earlierCopy = true;
    if (FileError error = statusOfEntry(directory, name, existing)) {
        if (errno != ENOENT) {
            return {{}, error};
        }
        earlierCopy = false;
    }
    if (routePassesThrough(route, holder, name, earlierCopy ? &existing : nullptr) ||
        (earlierCopy && takesTheDataFilesLastName(existing.device, existing.inode, data))) {
        return {{}, ErrorCode::FileAlreadyExists};
    }

    LockedAttributes directoryAttributes;
    if (FileError error = attributesOf(directory, holder, true, directoryAttributes)) {
        return {{}, error};
    }
    LockedAttributes copyAttributes;
    if (earlierCopy) {
        if (FileError error = attributesOf(directory, existing, false, copyAttributes)) {
            return {{}, error};
        }
    }
    const bool foreignInStickyDirectory = earlierCopy && (holder.mode & S_ISVTX) != 0 &&
                                          existing.owner != ::geteuid() &&
                                          holder.owner != ::geteuid() && !overridesFileOwnership();
    const bool locked = directoryAttributes.immutable || copyAttributes.immutable ||
                        copyAttributes.appendOnly || foreignInStickyDirectory ||
                        (directoryAttributes.appendOnly && earlierCopy);
    if (locked) {
        return {{}, ErrorCode::PermissionDenied};
    }
    return {{earlierCopy, directoryAttributes.appendOnly, holder.device}, {}};
}

}  // namespace rozori
