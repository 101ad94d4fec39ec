#include "platform/posix/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

int listDirectory(int directory, ListThrough through,
                  const std::function<bool(const char* name)>& visit) {
    // The stream owns the descriptor it lists: one opened through the one
    // given, which may be open only to be searched, or a second one of it.
    const int fd = through == ListThrough::OwnDescriptor
                       ? retryingInterrupts([&] {
                             return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                         })
                       : retryingInterrupts([&] { return ::fcntl(directory, F_DUPFD_CLOEXEC, 0); });
    if (fd < 0) {
        return errno;
    }
    DIR* stream = nullptr;
    do {
        stream = ::fdopendir(fd);
    } while (stream == nullptr && errno == EINTR);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir tells the end from an error only by errno.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (!visit(entry->d_name)) {
            break;
        }
    }
    ::closedir(stream);
    return error;
}

}  // namespace rozori
