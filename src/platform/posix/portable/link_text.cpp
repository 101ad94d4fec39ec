#include "platform/posix/link_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

// POSIX has no word for a link whose text is not its target, though a
// system may have such links (Linux's /proc).
LinkText linkTextIn(int /*directory*/) {
    return LinkText::Unknown;
}

}  // namespace rozori
