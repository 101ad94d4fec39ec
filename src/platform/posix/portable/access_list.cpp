#include "platform/posix/access_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

// POSIX has no access lists: the mode alone says who may read the copy.
FileError copyAccessList(int /*from*/, int /*to*/) {
    return {};
}

}  // namespace rozori
