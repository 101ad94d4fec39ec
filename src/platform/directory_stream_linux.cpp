#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux_extras.h"

namespace rozori {

// The listing is read in large pieces by the tool's own calls, so that an
// interruption is retried like every other and nothing is asked about the
// directory that its opening has not told already.
DirectoryStream::DirectoryStream(int directory)
    : fd_(retryingInterrupts(
          [&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })) {}

DirectoryStream::~DirectoryStream() = default;

bool DirectoryStream::isOpen() const {
    return fd_.isOpen();
}

const char* DirectoryStream::next() {
    if (at_ == filled_) {
        const ssize_t count = retryingInterrupts(
            [&] { return ::getdents64(fd_.get(), buffer_.data(), buffer_.size()); });
        if (count <= 0) {
            errno = count == 0 ? 0 : errno;
            return nullptr;
        }
        at_ = 0;
        filled_ = static_cast<std::size_t>(count);
    }
    // The system fills the buffer with whole entries, each aligned for
    // its header.
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at_);
    at_ += entry->d_reclen;
    return entry->d_name;
}

}  // namespace rozori
