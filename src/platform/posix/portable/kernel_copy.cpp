#include "platform/posix/kernel_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

// POSIX has no copy between two files inside the system: refused before a
// byte is copied, so that the tool copies by its own reads from the start.
KernelCopyResult copyInsideKernel(int /*from*/, std::uint64_t /*offset*/, int /*to*/,
                                  std::uint64_t /*length*/) {
    return {0, errorCodeForOsError(ENOTSUP)};
}

}  // namespace rozori
