#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/case_insensitive_path_posix.h"
#include "platform/file_descriptor_posix.h"
#include "platform/native_file_system.h"
#include "platform/signal_cleanup_posix.h"

namespace rozori {
namespace {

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
                return {0, lastOsError()};
            }
        }
    }

  private:
    FileDescriptor fd_;
};

// The copy is written under a temporary name in its own directory and only
// renamed to its real name once it is complete and on disk. Whatever the copy's
// name pointed to before (an older copy, or a link planted to another file) is
// never opened, let alone truncated; until the rename it stays as it was.
class PosixCopyFile : public CopyFile {
  public:
    PosixCopyFile(FileDescriptor directory, FileDescriptor file, std::string temporaryName,
                  std::string finalName)
        : directory_(std::move(directory)),
          file_(std::move(file)),
          temporaryName_(std::move(temporaryName)),
          finalName_(std::move(finalName)) {}

    PosixCopyFile(const PosixCopyFile&) = delete;
    PosixCopyFile& operator=(const PosixCopyFile&) = delete;

    ~PosixCopyFile() override {
        if (!renamed_) {
            (void)file_.close();
            const SignalBlock blocked;
            ::unlinkat(directory_.get(), temporaryName_.c_str(), 0);
            disarmSignalCleanup();
        }
    }

    FileError write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t count = ::write(file_.get(), bytes.data(), bytes.size());
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return lastOsError();
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return {};
    }

    FileError truncate(std::uint64_t size) override {
        const auto offset = static_cast<off_t>(size);
        if (::ftruncate(file_.get(), offset) != 0 || ::lseek(file_.get(), offset, SEEK_SET) < 0) {
            return lastOsError();
        }
        return {};
    }

    FileError complete() override {
        if (::fsync(file_.get()) != 0) {
            return lastOsError();
        }
        if (FileError error = file_.close()) {
            return error;
        }
        {
            const SignalBlock blocked;
            if (::renameat(directory_.get(), temporaryName_.c_str(), directory_.get(),
                           finalName_.c_str()) != 0) {
                return lastOsError();
            }
            renamed_ = true;
            disarmSignalCleanup();
        }
        // The file's own fsync does not make its new name durable.
        if (::fsync(directory_.get()) != 0 && errno != EINVAL) {
            return lastOsError();
        }
        return {};
    }

  private:
    FileDescriptor directory_;
    FileDescriptor file_;
    std::string temporaryName_;
    std::string finalName_;
    bool renamed_ = false;
};

struct SplitPath {
    std::string directory;
    std::string name;
};

SplitPath splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string temporaryNameCandidate(std::random_device& random) {
    char name[32];
    std::snprintf(name, sizeof name, ".rozori-%08x.tmp", static_cast<unsigned>(random()));
    return name;
}

}  // namespace

std::optional<std::string> NativeFileSystem::locate(std::string_view dosPath) {
    return resolveIgnoringCase(dosPath);
}

Opened<InputFile> NativeFileSystem::openForReading(const std::string& path) {
    // O_NONBLOCK keeps a FIFO named like the data file from hanging the open;
    // such a file is refused just below anyway.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        return {nullptr, lastOsError()};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return {nullptr, lastOsError()};
    }
    if (!S_ISREG(status.st_mode)) {
        return {nullptr, errorCodeForOsError(S_ISDIR(status.st_mode) ? EISDIR : ENODEV)};
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return {nullptr, lastOsError()};
    }
    return {std::make_unique<PosixInputFile>(std::move(fd)), ErrorCode::InternalError};
}

Opened<CopyFile> NativeFileSystem::createCopy(const std::string& path) {
    SplitPath split = splitPath(path);
    FileDescriptor directory(::open(split.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen()) {
        return {nullptr, lastOsError()};
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporaryName = temporaryNameCandidate(random);
        // The name and the cleanup that removes it on a signal come into being together.
        const SignalBlock blocked;
        // O_EXCL with O_NOFOLLOW: a new file of our own, never one reached through a link.
        FileDescriptor file(
            ::openat(directory.get(), temporaryName.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
        if (!file.isOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            return {nullptr, lastOsError()};
        }
        armSignalCleanup(directory.get(), temporaryName.c_str());
        return {std::make_unique<PosixCopyFile>(std::move(directory), std::move(file),
                                                std::move(temporaryName), std::move(split.name)),
                ErrorCode::InternalError};
    }
    return {nullptr, ErrorCode::FileAlreadyExists};
}

}  // namespace rozori
