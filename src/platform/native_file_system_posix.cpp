#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/native_file_system.h"
#include "platform/os_error.h"

namespace rozori {
namespace {

ErrorCode lastError() {
    return errorCodeForOsError(errno);
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;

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
            return lastError();
        }
        return {};
    }

  private:
    int fd_;
};

class PosixInputFile : public InputFile {
  public:
    explicit PosixInputFile(FileDescriptor fd) : fd_(std::move(fd)) {}

    ReadResult read(std::span<char> into) override {
        for (;;) {
            const ssize_t count = ::read(fd_.get(), into.data(), into.size());
            if (count >= 0) {
                return {static_cast<std::size_t>(count), {}};
            }
            if (errno != EINTR) {
                return {0, lastError()};
            }
        }
    }

  private:
    FileDescriptor fd_;
};

class PosixCopyFile : public CopyFile {
  public:
    explicit PosixCopyFile(FileDescriptor fd) : fd_(std::move(fd)) {}

    FileError write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t count = ::write(fd_.get(), bytes.data(), bytes.size());
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return lastError();
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return {};
    }

    FileError truncate(std::uint64_t size) override {
        const auto offset = static_cast<off_t>(size);
        if (::ftruncate(fd_.get(), offset) != 0 || ::lseek(fd_.get(), offset, SEEK_SET) < 0) {
            return lastError();
        }
        return {};
    }

    FileError complete() override {
        if (::fsync(fd_.get()) != 0) {
            return lastError();
        }
        return fd_.close();
    }

  private:
    FileDescriptor fd_;
};

}  // namespace

Opened<InputFile> NativeFileSystem::openForReading(const std::string& path) {
    // O_NONBLOCK keeps a FIFO named like the data file from hanging the open;
    // such a file is refused just below anyway.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        return {nullptr, lastError()};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return {nullptr, lastError()};
    }
    if (!S_ISREG(status.st_mode)) {
        return {nullptr, errorCodeForOsError(S_ISDIR(status.st_mode) ? EISDIR : ENODEV)};
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {nullptr, lastError()};
    }
    return {std::make_unique<PosixInputFile>(std::move(fd)), ErrorCode::InternalError};
}

Opened<CopyFile> NativeFileSystem::createCopy(const std::string& path) {
    FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.isOpen()) {
        return {nullptr, lastError()};
    }
    return {std::make_unique<PosixCopyFile>(std::move(fd)), ErrorCode::InternalError};
}

}  // namespace rozori
