#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace rozori {

inline ErrorCode lastOsError() {
    return errorCodeForOsError(errno);
}

// Whether an errno says that the system or the file system does not do
// what was asked: ENOTSUP and EOPNOTSUPP, which Linux gives one number and
// other systems two.
inline bool meansNotSupported(int error) {
#if ENOTSUP != EOPNOTSUPP
    if (error == ENOTSUP) {
        return true;
    }
#endif
    return error == EOPNOTSUPP;
}

// Calls `call` again for as long as a signal interrupts it; a handled signal
// is no failure of the operation it happened to interrupt.
template <class Call>
auto retryingInterrupts(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

// Writes all of `bytes`, however many calls that takes. Async-signal-safe:
// it allocates nothing.
inline FileError writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count =
            retryingInterrupts([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (count < 0) {
            return lastOsError();
        }
        // Taking nothing of what is left is no progress, and asking again
        // could go on for ever: the file has no room for it.
        if (count == 0) {
            return ErrorCode::DiskFull;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

// Owns an open file descriptor and closes it once.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { (void)close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            (void)close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

    // Closes now and tells whether the kernel reported a late write error.
    FileError close() {
        if (fd_ < 0) {
            return {};
        }
        const int result = ::close(fd_);
        fd_ = -1;
        // After EINTR the descriptor is gone on Linux; retrying could close another.
        if (result != 0 && errno != EINTR) {
            return lastOsError();
        }
        return {};
    }

  private:
    int fd_;
};

}  // namespace rozori
