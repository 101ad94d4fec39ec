#include "platform/posix/directory_turns.h"

#include <sys/file.h>

#include <cerrno>

namespace rozori {

FileError takeTurnsIn(int directory) {
    if (retryingInterrupts([&] { return ::flock(directory, LOCK_EX); }) == 0) {
        return {};
    }
    // No such locks here (a network file system, say): the runs go on as
    // they would where nobody else runs.
    if (errno == ENOLCK || errno == EBADF || errno == EINVAL || meansNotSupported(errno)) {
        return {};
    }
    return lastOsError();
}

}  // namespace rozori
