#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/abnormal_end.h"
#include "platform/case_insensitive_path_posix.h"
#include "platform/copy_place_posix.h"
#include "platform/file_descriptor_posix.h"
#include "platform/linux_extras.h"
#include "platform/native_file_system.h"
#include "platform/path_walk_posix.h"
#include "platform/stat_times_posix.h"
#include "platform/temporary_name.h"

namespace rozori {

// Offsets past 4 GiB on 32-bit systems too: the build asks for 64-bit file
// offsets, and without them the file's tail would be out of reach.
static_assert(sizeof(off_t) >= sizeof(std::uint64_t), "off_t must hold any file offset");

namespace {

class PosixInputFile : public InputFile {
  public:
    PosixInputFile(FileDescriptor fd, std::vector<DirectoryEntry> route, const struct stat& opened)
        : fd_(std::move(fd)), route_(std::move(route)), opened_(opened) {}

    ReadResult read(std::span<char> into) override {
        const ssize_t count =
            retryingInterrupts([&] { return ::read(fd_.get(), into.data(), into.size()); });
        return resultOf(count);
    }

    ReadResult readAt(std::uint64_t offset, std::span<char> into) override {
        const ssize_t count = retryingInterrupts([&] {
            return ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset));
        });
        return resultOf(count);
    }

    bool unchangedSinceOpened() override {
        struct stat now {};
        if (retryingInterrupts([&] { return ::fstat(fd_.get(), &now); }) != 0) {
            return false;
        }
        return now.st_size == opened_.st_size && sameTimes(timesOf(now), timesOf(opened_));
    }

    [[nodiscard]] std::uint64_t blockSize() const override {
        // The preferred I/O size, a multiple of the block size; taken when opened.
        return opened_.st_blksize > 0 ? static_cast<std::uint64_t>(opened_.st_blksize) : 4096;
    }

    [[nodiscard]] std::uint64_t sizeWhenOpened() const override {
        return static_cast<std::uint64_t>(opened_.st_size);
    }

    [[nodiscard]] int descriptor() const { return fd_.get(); }
    // Every name the data file's path passed through, its own last.
    [[nodiscard]] const std::vector<DirectoryEntry>& route() const { return route_; }
    [[nodiscard]] mode_t mode() const { return opened_.st_mode; }
    [[nodiscard]] std::uint64_t device() const { return opened_.st_dev; }

  private:
    static ReadResult resultOf(ssize_t count) {
        if (count < 0) {
            return {0, lastOsError()};
        }
        return {static_cast<std::size_t>(count), {}};
    }

    FileDescriptor fd_;
    std::vector<DirectoryEntry> route_;
    struct stat opened_;  // As the file was when opened.
};

// The copy is written where no name leads to it: a file without a name
// (O_TMPFILE), or, where the file system offers none, a temporary name that
// a signal's cleanup removes. Only once complete and on disk does it get a
// name: its real one straight away where no earlier copy holds it, or else
// a temporary name, at once renamed to its real one. Whatever the copy's
// name pointed to before (an older copy, or a link planted to another file)
// is never opened, let alone truncated; until the rename it stays as it was.
class PosixCopyFile : public CopyFile {
  public:
    // No `temporaryName` for a file without a name.
    PosixCopyFile(FileDescriptor directory, FileDescriptor file,
                  std::optional<std::string> temporaryName, std::string finalName,
                  const CopyPlace& place)
        : directory_(std::move(directory)),
          file_(std::move(file)),
          temporaryName_(std::move(temporaryName)),
          finalName_(std::move(finalName)),
          place_(place) {}

    PosixCopyFile(const PosixCopyFile&) = delete;
    PosixCopyFile& operator=(const PosixCopyFile&) = delete;

    ~PosixCopyFile() override {
        (void)file_.close();
        if (!placed_ && temporaryName_) {
            const CopyRemovalLock blocked;
            ::unlinkat(directory_.get(), temporaryName_->c_str(), 0);
            disarmCopyRemoval();
        }
    }

    FileError write(std::string_view bytes) override {
        return writeAll(file_.get(), bytes);
    }

    KernelCopyResult copyFromData(InputFile& data, std::uint64_t offset,
                                  std::uint64_t length) override {
        // Only within one file system. Across two, the tool copies by its
        // own reads, which see a line break that was not there at the check.
        const PosixInputFile& source = inputOf(data);
        if (source.device() != place_.device) {
            return {0, ErrorCode::RenameAcrossDisks};
        }
        return copyInsideKernel(source.descriptor(), offset, file_.get(), length);
    }

    FileError truncate(std::uint64_t size) override {
        const auto offset = static_cast<off_t>(size);
        if (retryingInterrupts([&] { return ::ftruncate(file_.get(), offset); }) != 0 ||
            ::lseek(file_.get(), offset, SEEK_SET) < 0) {
            return lastOsError();
        }
        return {};
    }

    FileError complete() override {
        if (FileError error = syncToDisk(file_.get())) {
            return error;
        }
        {
            // From the moment the copy has a name until it has its real one,
            // no signal can leave that name behind.
            const CopyRemovalLock blocked;
            if (!temporaryName_ && !place_.earlierCopy) {
                const FileError linked = nameUnnamedFile(file_.get(), directory_.get(), finalName_);
                if (!linked) {
                    return closeUnderFinalName();
                }
                // Taken meanwhile: replaced as an earlier copy is, where the
                // directory lets a name be replaced.
                if (*linked != ErrorCode::FileAlreadyExists || place_.appendOnly) {
                    return linked;
                }
            }
            if (!temporaryName_) {
                const FileError named = giveTemporaryName([this](const std::string& name) {
                    const FileError linked = nameUnnamedFile(file_.get(), directory_.get(), name);
                    if (!linked) {
                        temporaryName_ = name;
                    }
                    return linked;
                });
                if (named) {
                    return named;
                }
            }
            if (FileError error = file_.close()) {
                removeTemporaryName();
                return error;
            }
            if (::renameat(directory_.get(), temporaryName_->c_str(), directory_.get(),
                           finalName_.c_str()) != 0) {
                const ErrorCode error = lastOsError();
                removeTemporaryName();
                return error;
            }
            placed_ = true;
            disarmCopyRemoval();
        }
        return syncDirectory();
    }

  private:
    // Every data file here was opened by this file system.
    static const PosixInputFile& inputOf(const InputFile& data) {
        return static_cast<const PosixInputFile&>(data);
    }

    // On Apple's systems fsync hands the bytes to the drive, whose cache
    // may lose them; F_FULLFSYNC flushes that cache too. A file system that
    // refuses it (a network one, say) gets the plain fsync; any other
    // failure is the copy's.
    static FileError syncToDisk(int file) {
#ifdef F_FULLFSYNC
        if (retryingInterrupts([&] { return ::fcntl(file, F_FULLFSYNC); }) == 0) {
            return {};
        }
        if (!meansNotSupported(errno) && errno != EINVAL && errno != ENOTTY) {
            return lastOsError();
        }
#endif
        if (retryingInterrupts([&] { return ::fsync(file); }) != 0) {
            return lastOsError();
        }
        return {};
    }

    // The file's own fsync does not make its new name durable. Some file
    // systems cannot sync a directory at all; there it is not a failure.
    FileError syncDirectory() {
        if (retryingInterrupts([&] { return ::fsync(directory_.get()); }) != 0 && errno != EINVAL &&
            !meansNotSupported(errno)) {
            return lastOsError();
        }
        return {};
    }

    // The copy has its real name; a close that reports a late failure takes
    // the name back, so that no copy of unknown content is left.
    FileError closeUnderFinalName() {
        placed_ = true;
        if (FileError error = file_.close()) {
            ::unlinkat(directory_.get(), finalName_.c_str(), 0);
            return error;
        }
        return syncDirectory();
    }

    void removeTemporaryName() {
        ::unlinkat(directory_.get(), temporaryName_->c_str(), 0);
        disarmCopyRemoval();
        temporaryName_.reset();
    }

    FileDescriptor directory_;
    FileDescriptor file_;
    std::optional<std::string> temporaryName_;  // None while the file has no name.
    std::string finalName_;
    CopyPlace place_;
    bool placed_ = false;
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

}  // namespace

NativeFileSystem::NativeFileSystem() {
    // A file-size limit then comes back as a failed write (EFBIG), which the
    // run reports, instead of ending the process with no word.
    ::signal(SIGXFSZ, SIG_IGN);
}

Lookup NativeFileSystem::locate(std::string_view dosPath) {
    return resolveIgnoringCase(dosPath);
}

Opened<InputFile> NativeFileSystem::openForReading(const std::string& path) {
    // O_NONBLOCK keeps a FIFO named like the data file from hanging the open;
    // such a file is refused just below anyway.
    WalkedFile walk = openAlongPath(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (!walk.file.isOpen()) {
        return errorCodeForOsError(walk.error);
    }
    struct stat status {};
    if (retryingInterrupts([&] { return ::fstat(walk.file.get(), &status); }) != 0) {
        return lastOsError();
    }
    if (!S_ISREG(status.st_mode)) {
        return errorCodeForOsError(S_ISDIR(status.st_mode) ? EISDIR : ENODEV);
    }
    // O_NONBLOCK is the only status flag it was opened with, so setting none
    // clears it without asking for the others first.
    if (retryingInterrupts([&] { return ::fcntl(walk.file.get(), F_SETFL, 0); }) != 0) {
        return lastOsError();
    }
    return std::make_unique<PosixInputFile>(std::move(walk.file), std::move(walk.route), status);
}

Opened<CopyFile> NativeFileSystem::createCopy(const std::string& path, const InputFile& data) {
    // Every data file here was opened by this file system.
    const auto& source = static_cast<const PosixInputFile&>(data);
    SplitPath split = splitPath(path);
    FileDescriptor directory(retryingInterrupts(
        [&] { return ::open(split.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!directory.isOpen()) {
        return lastOsError();
    }
    // Decided before anything has a name: where the copy may not go, or a
    // name given there could never be taken back, nothing is created.
    const CopyPlaceCheck check = examineCopyPlace(directory.get(), split.name, source.route());
    if (check.error) {
        return *check.error;
    }
    // Never more open than the data file; the umask applies as ever.
    const mode_t mode = source.mode() & 0666;
    FileDescriptor unnamed = createUnnamedFile(directory.get(), mode);
    if (unnamed.isOpen()) {
        return std::make_unique<PosixCopyFile>(std::move(directory), std::move(unnamed),
                                               std::nullopt, std::move(split.name), check.place);
    }
    // A temporary name in an append-only directory could never be removed.
    if (check.place.appendOnly) {
        return ErrorCode::PermissionDenied;
    }
    // Where the file system has no unnamed files: a name of the tool's own
    // from the start, which the cleanup after a signal removes.
    FileDescriptor file(-1);
    std::string temporaryName;
    const FileError created = giveTemporaryName([&](const std::string& name) -> FileError {
        // The name and the cleanup that removes it come into being together.
        const CopyRemovalLock blocked;
        // O_EXCL with O_NOFOLLOW: a new file of the tool's own, never one
        // reached through a link.
        file = FileDescriptor(retryingInterrupts([&] {
            return ::openat(directory.get(), name.c_str(),
                            O_WRONLY | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        }));
        if (!file.isOpen()) {
            return lastOsError();
        }
        armCopyRemoval({directory.get(), name});
        temporaryName = name;
        return {};
    });
    if (created) {
        return *created;
    }
    return std::make_unique<PosixCopyFile>(std::move(directory), std::move(file),
                                           std::move(temporaryName), std::move(split.name),
                                           check.place);
}

}  // namespace rozori
