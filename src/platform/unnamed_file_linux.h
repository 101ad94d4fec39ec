#pragma once

#include <sys/types.h>

#include <string>

#include "platform/file_descriptor_posix.h"

namespace rozori {

// A file in `directory` that has no name (O_TMPFILE), if the file system can
// make one and the tool can name it later; a closed descriptor otherwise.
// Nothing of it is left however the process ends, until it is named.
FileDescriptor createUnnamedFile(int directory, mode_t mode);

// Gives the unnamed `file` the name `name` in `directory`, which must not
// exist yet (FileAlreadyExists).
FileError nameUnnamedFile(int file, int directory, const std::string& name);

}  // namespace rozori
