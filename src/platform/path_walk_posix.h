#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/file_descriptor_posix.h"

namespace rozori {

// One name in one directory, as the file system holds it.
struct DirectoryEntry {
    dev_t device = 0;
    ino_t directory = 0;  // The directory that holds the name.
    ino_t inode = 0;      // What the name itself stands for (a link, not its target).
    std::string name;
};

// A file opened by following its path one name at a time, symbolic links
// included, as the kernel follows it; `route` is every name passed through
// on the way, the file's own last.
struct WalkedFile {
    FileDescriptor file{-1};
    std::vector<DirectoryEntry> route;
    int error = 0;  // The errno of the failure, when `file` is not open.
};

WalkedFile openAlongPath(const std::string& path, int flags);

// Opens the directory `name` in the open directory `at` (or AT_FDCWD) only
// to look names up in it, following a link unless `extraFlags` holds
// O_NOFOLLOW. Such a descriptor may not be listed on every system: a listing
// opens the directory again through it.
FileDescriptor openDirectoryToSearch(int at, const char* name, int extraFlags = 0);

// Opens the directory at `path` to read it, one name at a time from the
// working directory or the root, so that no call is handed more than a name
// and a path of any length opens; links on the way are followed as the
// kernel follows them, ".." included.
FileDescriptor openDirectoryAlongPath(const std::string& path);

}  // namespace rozori
