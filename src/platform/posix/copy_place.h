#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/path_walk.h"

namespace rozori {

// What the directory that is to hold the copy allows at the copy's name.
struct CopyPlace {
    bool earlierCopy = false;  // The name is taken already, and putting the copy there replaces it.
    // Names can be added to the directory, but none removed or replaced.
    bool appendOnly = false;
    // The file system that holds the directory, and so the copy.
    std::uint64_t device = 0;
};

struct CopyPlaceCheck {
    CopyPlace place;
    std::string name;  // The copy's name as the directory spells it.
    FileError error;   // Set when the copy must not, or cannot, be put there.
};

// Whether a finished copy may take `copyName` in `directory` (a directory
// open for reading, and never listed), or the spelling in another case of
// an earlier copy there, which it then replaces: not when that would replace or cut off a name that
// `route` (the data file's) passed through, or take the last name of the data file itself
// (FileAlreadyExists: a file mounted over the data file's name has its own name there), and not
// when the name could be given but never taken back or replaced (PermissionDenied), so that no
// temporary name can be stranded. Every question that guards the data file fails closed: when it
// cannot be answered, the error of the call that failed is the answer.
CopyPlaceCheck examineCopyPlace(int directory, std::string_view copyName,
                                const std::vector<DirectoryEntry>& route, const struct stat& data);

// Whether replacing `existing` (what the copy's name holds) would leave the
// data file without a name: it is the data file, and its only name.
bool takesTheDataFilesLastName(dev_t device, ino_t inode, const struct stat& data);

}  // namespace rozori
