#include "platform/posix/unnamed_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace rozori {

namespace {

// Linux names a file without a name by linking its /proc entry.
std::string procEntryOf(int file) {
    return "/proc/self/fd/" + std::to_string(file);
}

// Whether /proc/self/fd is the proc file system's, whose entries lead to the
// process's own open files. In a chroot, /proc may be a plain directory or
// another file system holding links to anything at all.
bool procShowsOwnFiles() {
    struct statfs status {};
    return retryingInterrupts([&] { return ::statfs("/proc/self/fd", &status); }) == 0 &&
           status.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

FileDescriptor createUnnamedFile(int directory, mode_t mode) {
    FileDescriptor file(retryingInterrupts([&] {
        return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    }));
    // Without the proc file system the file could not be named, nor kept.
    if (file.isOpen() && procShowsOwnFiles()) {
        return file;
    }
    return FileDescriptor(-1);
}

FileError nameUnnamedFile(int file, const struct stat& written, int directory,
                          const std::string& name) {
    const std::string entry = procEntryOf(file);
    if (retryingInterrupts([&] {
            return ::linkat(AT_FDCWD, entry.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
        }) != 0) {
        return lastOsError();
    }
    // The name must lead to the file written, and to nothing else: a name
    // that leads elsewhere is taken back before anything relies on it.
    struct stat named {};
    if (retryingInterrupts(
            [&] { return ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) != 0) {
        const ErrorCode error = lastOsError();
        ::unlinkat(directory, name.c_str(), 0);
        return error;
    }
    if (written.st_dev != named.st_dev || written.st_ino != named.st_ino) {
        return ErrorCode::PathFileAccessError;
    }
    return {};
}

}  // namespace rozori
