#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux_extras.h"

// The POSIX stand-ins of the extras that linux_extras.h offers, one section
// each, in the order of the header: what a system without Linux's calls
// does instead, with POSIX calls alone.

namespace rozori {

// --- A file without a name -------------------------------------------------

// POSIX has no file without a name: the copy has a temporary name of the
// tool's own from the start, which a signal's cleanup removes.
FileDescriptor createUnnamedFile(int /*directory*/, mode_t /*mode*/) {
    return FileDescriptor(-1);
}

// Never asked for, as no file is without a name.
FileError nameUnnamedFile(int /*file*/, const struct stat& /*written*/, int /*directory*/,
                          const std::string& /*name*/) {
    return errorCodeForOsError(ENOTSUP);
}

// --- A copy inside the kernel ----------------------------------------------

// POSIX has no copy between two files inside the system: refused before a
// byte is copied, so that the tool copies by its own reads from the start.
KernelCopyResult copyInsideKernel(int /*from*/, std::uint64_t /*offset*/, int /*to*/,
                                  std::uint64_t /*length*/) {
    return {0, errorCodeForOsError(ENOTSUP)};
}

// --- What an entry allows --------------------------------------------------

namespace {

// The BSDs and macOS keep the append-only and immutable flags (chflags) in
// the status itself, the user's and the system's apart; elsewhere the
// status tells none, and nothing is refused for them.
void takeAttributes([[maybe_unused]] const struct stat& found, EntryStatus& status) {
    status.attributes.reset();
#if ROZORI_HAVE_STAT_FLAGS
    unsigned long immutable = 0;
    unsigned long appendOnly = 0;
#ifdef UF_IMMUTABLE
    immutable |= UF_IMMUTABLE;
#endif
#ifdef SF_IMMUTABLE
    immutable |= SF_IMMUTABLE;
#endif
#ifdef UF_APPEND
    appendOnly |= UF_APPEND;
#endif
#ifdef SF_APPEND
    appendOnly |= SF_APPEND;
#endif
    const auto flags = static_cast<unsigned long>(found.st_flags);
    status.attributes = LockedAttributes{(flags & immutable) != 0, (flags & appendOnly) != 0};
#endif
}

void take(const struct stat& found, EntryStatus& status) {
    status.device = found.st_dev;
    status.inode = found.st_ino;
    status.mode = found.st_mode;
    status.owner = found.st_uid;
    takeAttributes(found, status);
}

}  // namespace

FileError statusOfDirectory(int directory, EntryStatus& status) {
    struct stat found {};
    if (retryingInterrupts([&] { return ::fstat(directory, &found); }) != 0) {
        return lastOsError();
    }
    take(found, status);
    return {};
}

FileError statusOfEntry(int directory, const std::string& name, EntryStatus& status) {
    struct stat found {};
    if (retryingInterrupts(
            [&] { return ::fstatat(directory, name.c_str(), &found, AT_SYMLINK_NOFOLLOW); }) != 0) {
        return lastOsError();
    }
    take(found, status);
    return {};
}

// POSIX asks a directory for no flags beyond its status.
FileError flagsOfDirectory(int /*directory*/, std::optional<LockedAttributes>& /*attributes*/) {
    return {};
}

// Without a word for capabilities, the one user POSIX lets replace anyone's
// names in a sticky directory.
bool overridesFileOwnership() {
    return ::geteuid() == 0;
}

// --- Who may read a file ----------------------------------------------------

// POSIX has no access lists: the mode alone says who may read the copy.
FileError copyAccessList(int /*from*/, int /*to*/) {
    return {};
}

// --- A directory's listing -------------------------------------------------

int listDirectory(int directory, ListThrough through,
                  const std::function<bool(const char* name)>& visit) {
    // The stream owns the descriptor it lists: one opened through the one
    // given, which may be open only to be searched, or a second one of it.
    const int fd = through == ListThrough::OwnDescriptor
                       ? retryingInterrupts([&] {
                             return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                         })
                       : retryingInterrupts([&] { return ::fcntl(directory, F_DUPFD_CLOEXEC, 0); });
    if (fd < 0) {
        return errno;
    }
    DIR* stream = nullptr;
    do {
        stream = ::fdopendir(fd);
    } while (stream == nullptr && errno == EINTR);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir tells the end from an error only by errno.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (!visit(entry->d_name)) {
            break;
        }
    }
    ::closedir(stream);
    return error;
}

// --- The C library's own signals -------------------------------------------

// POSIX has no way to catch the signals a C library keeps for itself; a run
// that one of them ends can leave the copy's temporary name behind.
void catchReservedSignalsAs(int /*handled*/) {}

void holdBackEverySignal(sigset_t& saved) {
    sigset_t every;
    ::sigfillset(&every);
    ::sigprocmask(SIG_BLOCK, &every, &saved);
}

// --- Where a link leads ----------------------------------------------------

// POSIX has no word for a link whose text is not its target, though a
// system may have such links (Linux's /proc).
LinkText linkTextIn(int /*directory*/) {
    return LinkText::Unknown;
}

// --- Runs at once ------------------------------------------------------------

// POSIX has no lock on a directory: runs at once each rename a whole copy of
// their own into place.
FileError takeTurnsIn(int /*directory*/) {
    return {};
}

}  // namespace rozori
