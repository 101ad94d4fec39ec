#include "platform/posix/copy_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii_case.h"
#include "platform/os_error.h"
#include "platform/posix/entry_status.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/listed_name.h"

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

// The earlier copy under `copyName`, or in another case: its spelling and
// status; the name as asked where there is none.
struct EarlierCopy {
    std::string name;
    bool found = false;
    EntryStatus status;
    FileError error;
};

EarlierCopy findEarlierCopy(int directory, std::string_view copyName) {
    EarlierCopy copy;
    copy.name = std::string(copyName);
    FileError error = statusOfEntry(directory, copy.name, copy.status);
    if (error && errno == ENOENT) {
        const ListedName listed = findInListing(directory, ListThrough::ThisDescriptor, copyName);
        if (listed.error != 0) {
            copy.error = errorCodeForOsError(listed.error);
            return copy;
        }
        if (!listed.name) {
            return copy;
        }
        copy.name = *listed.name;
        error = statusOfEntry(directory, copy.name, copy.status);
    }
    copy.found = !error;
    copy.error = error;
    return copy;
}

}  // namespace

bool takesTheDataFilesLastName(dev_t device, ino_t inode, const struct stat& data) {
    return device == data.st_dev && inode == data.st_ino && data.st_nlink < 2;
}

CopyPlaceCheck examineCopyPlace(int directory, std::string_view copyName,
                                const std::vector<DirectoryEntry>& route, const struct stat& data) {
    EntryStatus holder;
    if (FileError error = statusOfDirectory(directory, holder)) {
        return {{}, {}, error};
    }
    EarlierCopy earlier = findEarlierCopy(directory, copyName);
    if (earlier.error) {
        return {{}, {}, earlier.error};
    }
    const std::string& name = earlier.name;
    const EntryStatus& existing = earlier.status;
    const bool earlierCopy = earlier.found;
    if (routePassesThrough(route, holder, name, earlierCopy ? &existing : nullptr) ||
        (earlierCopy && takesTheDataFilesLastName(existing.device, existing.inode, data))) {
        return {{}, {}, ErrorCode::FileAlreadyExists};
    }

    LockedAttributes directoryAttributes;
    if (FileError error = attributesOf(directory, holder, true, directoryAttributes)) {
        return {{}, {}, error};
    }
    LockedAttributes copyAttributes;
    if (earlierCopy) {
        if (FileError error = attributesOf(directory, existing, false, copyAttributes)) {
            return {{}, {}, error};
        }
    }
    const bool foreignInStickyDirectory = earlierCopy && (holder.mode & S_ISVTX) != 0 &&
                                          existing.owner != ::geteuid() &&
                                          holder.owner != ::geteuid() && !overridesFileOwnership();
    const bool locked = directoryAttributes.immutable || copyAttributes.immutable ||
                        copyAttributes.appendOnly || foreignInStickyDirectory ||
                        (directoryAttributes.appendOnly && earlierCopy);
    if (locked) {
        return {{}, {}, ErrorCode::PermissionDenied};
    }
    return {{earlierCopy, directoryAttributes.appendOnly, holder.device}, name, {}};
}

}  // namespace rozori
