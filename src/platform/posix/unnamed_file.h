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
// Linux's in platform/linux/unnamed_file.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/unnamed_file.cpp.

namespace rozori {

// Linux: O_TMPFILE, named later by linking its /proc/self/fd entry, where
// /proc is the proc file system. Stand-in: none, so that the copy takes a
// temporary name from the start.

// A file in `directory` that has no name, if the file system can make one
// and the tool can name it later; a closed descriptor otherwise. Nothing of
// it is left however the process ends, until it is named.
FileDescriptor createUnnamedFile(int directory, mode_t mode);

// Gives the unnamed `file` (whose status is `written`) the name `name` in
// `directory`, which must not
// exist yet (FileAlreadyExists). Succeeds only once the name is known to
// lead to `file`. A name whose status cannot be told is taken back; one that
// leads elsewhere is not, as it is no longer the tool's: whoever replaced it
// keeps it.
FileError nameUnnamedFile(int file, const struct stat& written, int directory,
                          const std::string& name);

}  // namespace rozori
