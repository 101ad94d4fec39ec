#include "platform/native_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/posix/data_file.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/file_size_limit.h"
#include "platform/posix/path_walk.h"

namespace rozori {

// Offsets past 4 GiB on 32-bit systems too: the build asks for 64-bit file
// offsets, and without them the file's tail would be out of reach.
static_assert(sizeof(off_t) >= sizeof(std::uint64_t), "off_t must hold any file offset");

namespace {

// What keeps a data file from being read, as opposed to a failure to open
// one that is there: no such name, no way through, no right to read it.
bool meansNoFileToRead(int error) {
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == ELOOP ||
           error == EACCES || error == EPERM || error == ENAMETOOLONG || error == ENXIO ||
           error == ENODEV;
}

ErrorCode openingError(int error) {
    return meansNoFileToRead(error) ? ErrorCode::FileNotFound : errorCodeForOsError(error);
}

}  // namespace

NativeFileSystem::NativeFileSystem(StandardConsole& console, std::string_view copyNameEnding)
    : console_(console), copyNameEnding_(copyNameEnding) {
    reportFileSizeLimitAsAFailedWrite();
}

Opened<DataFile> NativeFileSystem::openDataFile(std::string_view dosPath) {
    // O_NONBLOCK keeps a FIFO named like the data file from hanging the open;
    // such a file is refused just below anyway.
    WalkedFile walk =
        openAlongDosPath(dosPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, copyNameEnding_);
    if (!walk.file.isOpen()) {
        return openingError(walk.error);
    }
    if (!S_ISREG(walk.status.st_mode)) {
        return openingError(S_ISDIR(walk.status.st_mode) ? EISDIR : ENODEV);
    }
    // The tool's own output going into the data file would change it: it is
    // not read at all, and the message goes where the output does not.
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == walk.status.st_dev &&
        output.st_ino == walk.status.st_ino) {
        console_.keepOutOfFile();
        return ErrorCode::FileAlreadyOpen;
    }
    // O_NONBLOCK is the only status flag it was opened with, so setting none
    // clears it without asking for the others first.
    if (retryingInterrupts([&] { return ::fcntl(walk.file.get(), F_SETFL, 0); }) != 0) {
        return lastOsError();
    }
    return std::make_unique<PosixDataFile>(std::move(walk));
}

}  // namespace rozori
