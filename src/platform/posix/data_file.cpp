/*
 * Reads the open data file, from its current position or at a given offset, detects later changes
 * to it, and starts its copy from the folder, route and status recorded at opening.
 */
#include "platform/posix/data_file.h"

#include <unistd.h>

#include "platform/posix/copy_file.h"
#include "platform/posix/stat_times.h"

namespace rozori {
namespace {

ReadResult resultOf(ssize_t count) {
    if (count < 0) {
        return {0, lastOsError()};
    }
    return {static_cast<std::size_t>(count), {}};
}

}  // namespace

ReadResult PosixDataFile::read(std::span<char> into) {
    return resultOf(
        retryingInterrupts([&] { return ::read(file_->get(), into.data(), into.size()); }));
}

// pread leaves the file position alone, so calls here don't disturb where the next read()
// continues.
ReadResult PosixDataFile::readAt(std::uint64_t offset, std::span<char> into) {
    return resultOf(retryingInterrupts([&] {
        return ::pread(file_->get(), into.data(), into.size(), static_cast<off_t>(offset));
    }));
}

bool PosixDataFile::unchangedSinceOpened() {
    struct stat now {};
    // A failed fstat counts as changed, since nothing then shows the contents are still the same.
    if (retryingInterrupts([&] { return ::fstat(file_->get(), &now); }) != 0) {
        return false;
    }
    return now.st_size == opened_.st_size && sameTimes(timesOf(now), timesOf(opened_));
}

Opened<CopyFile> PosixDataFile::createCopy(std::string_view copyName) {
    return PosixCopyFile::create({folder_.get(), copyName, route_, opened_, file_});
}

}  // namespace rozori
