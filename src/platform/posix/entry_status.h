#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/file_descriptor.h"

// One of the extras that Linux does faster, or tells more of, than POSIX:
// Linux's in platform/linux/entry_status.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/entry_status.cpp.

namespace rozori {

// Linux: statx, which reports the append-only and immutable attributes where
// the file system does, else a directory's flags (FS_IOC_GETFLAGS), and the
// process's capabilities (capget). Stand-in: fstat and fstatat, the flags of
// st_flags where the system has them (the BSDs, macOS), and the effective
// user root for the right to replace other users' names.

// Attributes that keep a name from being removed or replaced.
struct LockedAttributes {
    bool immutable = false;
    bool appendOnly = false;
};

// What the check of the copy's place asks of an entry.
struct EntryStatus {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    // Empty where the status does not tell them.
    std::optional<LockedAttributes> attributes;
};

// The status of the open `directory` itself.
FileError statusOfDirectory(int directory, EntryStatus& status);

// The status of `name` in the open `directory`, a link's own rather than its
// target's; fails with errno set (ENOENT where there is no such name).
FileError statusOfEntry(int directory, const std::string& name, EntryStatus& status);

// The attributes held by the flags of the open `directory`, for a file
// system whose status tells none; empty where there are no such flags.
FileError flagsOfDirectory(int directory, std::optional<LockedAttributes>& attributes);

// Whether the process may remove or replace other users' names in a sticky
// directory.
bool overridesFileOwnership();

}  // namespace rozori
