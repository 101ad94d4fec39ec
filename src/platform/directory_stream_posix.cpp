#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux_extras.h"

namespace rozori {
namespace {

DIR* streamOf(void* stream) {
    return static_cast<DIR*>(stream);
}

// The directory opened by the tool's own call, so that an interruption is
// retried like every other; the C library then lists it.
DIR* openListing(int directory) {
    const int fd = retryingInterrupts(
        [&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        return nullptr;
    }
    DIR* stream = nullptr;
    do {
        stream = ::fdopendir(fd);
    } while (stream == nullptr && errno == EINTR);
    if (stream == nullptr) {
        // The descriptor is still the tool's; the caller asks errno why.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

}  // namespace

DirectoryStream::DirectoryStream(int directory) : stream_(openListing(directory)) {}

DirectoryStream::~DirectoryStream() {
    if (stream_ != nullptr) {
        ::closedir(streamOf(stream_));
    }
}

bool DirectoryStream::isOpen() const {
    return stream_ != nullptr;
}

const char* DirectoryStream::next() {
    for (;;) {
        // readdir tells the end from an error only by errno.
        errno = 0;
        const dirent* entry = ::readdir(streamOf(stream_));
        if (entry != nullptr) {
            return entry->d_name;
        }
        if (errno != EINTR) {
            return nullptr;
        }
    }
}

}  // namespace rozori
