/*
 * Reads an open data file, in sequence or by position, and tells whether it has changed since
 * opening. Both kinds of read use one descriptor and turn the system's count into a ReadResult the
 * same way.
 */
#include "platform/input_file_posix.h"

#include <unistd.h>

#include "platform/stat_times_posix.h"

namespace rozori {
namespace {

ReadResult resultOf(ssize_t count) {
    if (count < 0) {
        return {0, lastOsError()};
    }
    return {static_cast<std::size_t>(count), {}};
}

}  // namespace

ReadResult PosixInputFile::read(std::span<char> into) {
    return resultOf(
        retryingInterrupts([&] { return ::read(fd_.get(), into.data(), into.size()); }));
}

// pread leaves the descriptor's position alone, so the next read() goes on where the last one
// ended.
ReadResult PosixInputFile::readAt(std::uint64_t offset, std::span<char> into) {
    return resultOf(retryingInterrupts(
        [&] { return ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset)); }));
}

bool PosixInputFile::unchangedSinceOpened() {
    struct stat now {};
    if (retryingInterrupts([&] { return ::fstat(fd_.get(), &now); }) != 0) {
        return false;
    }
    return now.st_size == opened_.st_size && sameTimes(timesOf(now), timesOf(opened_));
}

}  // namespace rozori
