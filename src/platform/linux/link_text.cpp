/*
 * Tells from the type of the file system holding a directory whether the text of its links can be
 * followed.
 */
#include "platform/posix/link_text.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>

namespace rozori {

LinkText linkTextIn(int directory) {
    struct statfs status {};
    return retryingInterrupts([&] { return ::fstatfs(directory, &status); }) == 0 &&
                   status.f_type != PROC_SUPER_MAGIC
               ? LinkText::Leads
               : LinkText::Misleads;
}

}  // namespace rozori
