#include <fcntl.h>
#include <unistd.h>

#include "platform/linux_extras.h"

namespace rozori {
namespace {

// Linux names a file without a name by linking its /proc entry.
std::string procEntryOf(int file) {
    return "/proc/self/fd/" + std::to_string(file);
}

}  // namespace

FileDescriptor createUnnamedFile(int directory, mode_t mode) {
    FileDescriptor file(retryingInterrupts([&] {
        return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    }));
    // Without /proc the file could not be named, nor kept.
    if (file.isOpen() && ::access(procEntryOf(file.get()).c_str(), F_OK) == 0) {
        return file;
    }
    return FileDescriptor(-1);
}

FileError nameUnnamedFile(int file, int directory, const std::string& name) {
    const std::string entry = procEntryOf(file);
    if (retryingInterrupts([&] {
            return ::linkat(AT_FDCWD, entry.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
        }) != 0) {
        return lastOsError();
    }
    return {};
}

}  // namespace rozori
