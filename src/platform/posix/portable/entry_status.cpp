#include "platform/posix/entry_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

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

}  // namespace rozori
