#include "platform/posix/directory_turns.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

// POSIX has no lock on a directory: runs at once each rename a whole copy of
// their own into place.
FileError takeTurnsIn(int /*directory*/) {
    return {};
}

}  // namespace rozori
