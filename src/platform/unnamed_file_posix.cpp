#include <cerrno>

#include "platform/linux_extras.h"

namespace rozori {

// POSIX has no file without a name: the copy has a temporary name of the
// tool's own from the start, which a signal's cleanup removes.
FileDescriptor createUnnamedFile(int /*directory*/, mode_t /*mode*/) {
    return FileDescriptor(-1);
}

// Never asked for, as no file is without a name.
FileError nameUnnamedFile(int /*file*/, int /*directory*/, const std::string& /*name*/) {
    return errorCodeForOsError(ENOTSUP);
}

}  // namespace rozori
