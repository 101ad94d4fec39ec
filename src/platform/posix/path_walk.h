#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/file_descriptor.h"

namespace rozori {

// One name in one directory, as the file system holds it.
struct DirectoryEntry {
    dev_t device = 0;
    ino_t directory = 0;  // The directory that holds the name.
    ino_t inode = 0;      // What the name itself stands for (a link, not its target).
    std::string name;
};

// A file opened at the end of the one walk along its path, with what the
// walk passed on the way.
struct WalkedFile {
    FileDescriptor file{-1};
    struct stat status {};  // The file's, once opened.
    // The directory that holds the path's last name, opened only to search
    // it, and that name as the directory spells it (a link's own name).
    FileDescriptor folder{-1};
    std::string name;
    // The names passed through on the way that end in the ending asked for,
    // in the order passed.
    std::vector<DirectoryEntry> route;
    int error = 0;  // The errno of the failure, when `file` is not open.
};

// Opens the file that a DOS-style path names, walking it once, one name at a
// time, each looked up in the directory held open before it, so that a path
// of any length opens and no name is looked up twice. Each name of the path
// as typed ('/' and '\' between them) is found in any case: the entry
// spelled exactly as asked wins; otherwise the upper-cased spelling;
// otherwise the first in byte order of those that match ignoring ASCII
// case. Links are followed by their text, as the kernel follows them, and
// their targets' names only as spelled; but where a link's text is not where
// it leads (the proc file system's links to other processes' roots, working
// directories and files), it is followed through the kernel itself. "." and
// ".." are taken as they are. The file itself is opened with `flags` and
// never through a link of its own. Only names that end in `routeEnding`
// (in any case) are put on the route, each with the directory that holds it.
WalkedFile openAlongDosPath(std::string_view dosPath, int flags, std::string_view routeEnding);

// Opens the directory `name` in the open directory `at` (or AT_FDCWD) only
// to look names up in it, following a link unless `extraFlags` holds
// O_NOFOLLOW. Such a descriptor may not be listed on every system: a listing
// opens the directory again through it.
FileDescriptor openDirectoryToSearch(int at, const char* name, int extraFlags = 0);

}  // namespace rozori
