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
// Linux's in platform/linux/directory_listing.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/directory_listing.cpp.

namespace rozori {

// Linux: getdents64 into a buffer of the tool's own. Stand-in: fdopendir and
// readdir. Either way an interrupted call is made again.

// Hands each name in the listing of the directory `directory` stands for
// to `visit` until it answers false: through a descriptor of its own
// (OwnDescriptor: `directory` may be AT_FDCWD, or open only to be searched),
// or through `directory` itself, open for reading and never listed before
// (ThisDescriptor). No path longer than a name is asked for. 0, or the errno
// of the call that failed.
enum class ListThrough { OwnDescriptor, ThisDescriptor };
int listDirectory(int directory, ListThrough through,
                  const std::function<bool(const char* name)>& visit);

}  // namespace rozori
