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
// Linux's in platform/linux/access_list.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/access_list.cpp.

namespace rozori {

// Linux: the POSIX access list (the system.posix_acl_access attribute).
// Stand-in: nothing; POSIX has no access lists.

// Gives the file `to` the access list of the file `from`, or none where
// `from` has none, so that a list that `to` inherited from its directory
// grants nothing more; a file system without access lists is left as it is.
FileError copyAccessList(int from, int to);

}  // namespace rozori
