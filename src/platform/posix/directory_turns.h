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
// Linux's in platform/linux/directory_turns.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/directory_turns.cpp.

namespace rozori {

// Linux: an exclusive flock on the directory, held until the descriptor is
// closed, so that runs that put copies in one directory take turns. Stand-in:
// none; there every copy takes a temporary name of its own and is renamed
// into place whole, so that runs at once replace each other's copies with
// whole ones and never take a name back that is not their own.

// Waits until no other run holds `directory` (open for reading), then
// holds it until it is closed. Where the file system has no such locks, it
// goes on at once.
FileError takeTurnsIn(int directory);

}  // namespace rozori
