#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/case_insensitive_path_posix.h"
#include "platform/copy_file_posix.h"
#include "platform/copy_place_posix.h"
#include "platform/file_descriptor_posix.h"
#include "platform/input_file_posix.h"
#include "platform/native_file_system.h"
#include "platform/path_walk_posix.h"

namespace rozori {

// Offsets past 4 GiB on 32-bit systems too: the build asks for 64-bit file
// offsets, and without them the file's tail would be out of reach.
static_assert(sizeof(off_t) >= sizeof(std::uint64_t), "off_t must hold any file offset");

namespace {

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
    const PosixInputFile& source = PosixInputFile::of(data);
    SplitPath split = splitPath(path);
    // Opened one name at a time, as the data file was: a directory whose
    // path is longer than the system takes whole still holds the copy.
    FileDescriptor directory = openDirectoryAlongPath(split.directory);
    if (!directory.isOpen()) {
        return lastOsError();
    }
    // Decided before anything has a name: where the copy may not go, or a
    // name given there could never be taken back, nothing is created.
    const CopyPlaceCheck check = examineCopyPlace(directory.get(), split.name, source.route());
    if (check.error) {
        return *check.error;
    }
    // Never more open than the data file.
    auto copy = std::make_unique<PosixCopyFile>(
        CopySite{std::move(directory), std::move(split.name), check.place, source.mode() & 0666});
    if (copy->startUnnamed()) {
        return copy;
    }
    // Where the file system has no files without a name: a name of the
    // tool's own from the start, which could never be removed again from an
    // append-only directory.
    if (check.place.appendOnly) {
        return ErrorCode::PermissionDenied;
    }
    if (FileError error = copy->startTemporary()) {
        return *error;
    }
    return copy;
}

}  // namespace rozori
