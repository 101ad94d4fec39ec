#include "platform/path_walk_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/param.h>)
#include <sys/param.h>  // MAXSYMLINKS, where the system has it.
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

namespace rozori {
namespace {

// As many links as the system follows in one path before it gives up with
// ELOOP. Linux's C library names no limit (its MAXSYMLINKS of 20 is not the
// kernel's 40); the BSDs and macOS name theirs MAXSYMLINKS; POSIX's least
// is 8.
#if defined(SYMLOOP_MAX)
constexpr int linkLimit = SYMLOOP_MAX;
#elif defined(__linux__)
constexpr int linkLimit = 40;
#elif defined(MAXSYMLINKS)
constexpr int linkLimit = MAXSYMLINKS;
#else
constexpr int linkLimit = _POSIX_SYMLOOP_MAX;
#endif

// Directories on the way are opened only to search them, which needs no
// permission to read them: O_PATH on Linux (and FreeBSD), POSIX's O_SEARCH
// where the system has it; elsewhere a directory that may be searched but
// not read stops the walk.
#if defined(O_PATH)
constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int directoryFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

FileDescriptor openDirectoryToSearch(int at, const char* name, int extraFlags) {
    return FileDescriptor(
        retryingInterrupts([&] { return ::openat(at, name, directoryFlags | extraFlags); }));
}

FileDescriptor openDirectoryAlongPath(const std::string& path) {
    constexpr int readFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) {
            names.push_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    if (names.empty()) {
        return FileDescriptor(retryingInterrupts(
            [&] { return ::openat(AT_FDCWD, absolute ? "/" : ".", readFlags); }));
    }
    FileDescriptor directory(-1);
    if (absolute) {
        directory = openDirectoryToSearch(AT_FDCWD, "/");
        if (!directory.isOpen()) {
            return directory;
        }
    }
    const auto at = [&directory] { return directory.isOpen() ? directory.get() : AT_FDCWD; };
    for (std::size_t index = 0; index + 1 < names.size(); ++index) {
        directory = openDirectoryToSearch(at(), names[index].c_str());
        if (!directory.isOpen()) {
            return directory;
        }
    }
    return FileDescriptor(
        retryingInterrupts([&] { return ::openat(at(), names.back().c_str(), readFlags); }));
}

WalkedFile openAlongPath(const std::string& path, int flags) {
    WalkedFile walk;
    // What is still to be followed; a link's target is put in front of it.
    std::string rest = path;
    std::size_t at = 0;
    FileDescriptor directory =
        openDirectoryToSearch(AT_FDCWD, !rest.empty() && rest[0] == '/' ? "/" : ".");
    int links = 0;
    for (;;) {
        if (!directory.isOpen()) {
            walk.error = errno;
            return walk;
        }
        while (at < rest.size() && rest[at] == '/') {
            ++at;
        }
        if (at == rest.size()) {
            // The path ends in a directory, which is no file to read.
            walk.error = EISDIR;
            return walk;
        }
        const std::size_t end = std::min(rest.find('/', at), rest.size());
        const std::string name = rest.substr(at, end - at);
        at = end;
        const bool last = rest.find_first_not_of('/', at) == std::string::npos;
        if (name == "." || name == "..") {
            if (last) {
                walk.error = EISDIR;
                return walk;
            }
            directory = openDirectoryToSearch(directory.get(), name.c_str());
            continue;
        }
        struct stat holder {};
        struct stat entry {};
        if (retryingInterrupts([&] { return ::fstat(directory.get(), &holder); }) != 0 ||
            retryingInterrupts([&] {
                return ::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW);
            }) != 0) {
            walk.error = errno;
            return walk;
        }
        walk.route.push_back({holder.st_dev, holder.st_ino, entry.st_ino, name});
        if (S_ISLNK(entry.st_mode)) {
            if (++links > linkLimit) {
                walk.error = ELOOP;
                return walk;
            }
            std::array<char, PATH_MAX> target{};
            const ssize_t length = retryingInterrupts([&] {
                return ::readlinkat(directory.get(), name.c_str(), target.data(), target.size());
            });
            if (length < 0) {
                walk.error = errno;
                return walk;
            }
            if (length == 0 || static_cast<std::size_t>(length) == target.size()) {
                walk.error = length == 0 ? ENOENT : ENAMETOOLONG;
                return walk;
            }
            rest = std::string(target.data(), static_cast<std::size_t>(length)) + "/" +
                   rest.substr(at);
            at = 0;
            if (rest[0] == '/') {
                directory = openDirectoryToSearch(AT_FDCWD, "/");
            }
            // A link that was the path's last name leads to the file itself.
            if (last) {
                rest.pop_back();
            }
            continue;
        }
        if (last) {
            walk.file = FileDescriptor(retryingInterrupts(
                [&] { return ::openat(directory.get(), name.c_str(), flags | O_NOFOLLOW); }));
            if (!walk.file.isOpen()) {
                walk.error = errno;
            }
            return walk;
        }
        directory = openDirectoryToSearch(directory.get(), name.c_str(), O_NOFOLLOW);
    }
}

}  // namespace rozori
