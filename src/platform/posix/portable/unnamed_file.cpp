#include "platform/posix/unnamed_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

// POSIX has no file without a name: the copy has a temporary name of the
// tool's own from the start, which a signal's cleanup removes.
FileDescriptor createUnnamedFile(int /*directory*/, mode_t /*mode*/) {
    return FileDescriptor(-1);
}

// Never asked for, as no file is without a name.
FileError nameUnnamedFile(int /*file*/, const struct stat& /*written*/, int /*directory*/,
                          const std::string& /*name*/) {
    return errorCodeForOsError(ENOTSUP);
}

}  // namespace rozori
