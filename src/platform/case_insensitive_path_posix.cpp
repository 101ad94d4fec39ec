#include "platform/case_insensitive_path_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/common/ascii_case.h"
#include "platform/file_descriptor_posix.h"
#include "platform/linux_extras.h"
#include "platform/os_error.h"
#include "platform/path_walk_posix.h"

namespace rozori {
namespace {

bool isSeparator(char byte) {
    return byte == '/' || byte == '\\';
}

bool isDotName(std::string_view name) {
    return name == "." || name == "..";
}

// Errors that say the name is not there, as opposed to not known.
bool meansAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// What a call that failed with `error` makes of the lookup.
Lookup failedWith(int error) {
    return {std::nullopt, meansAbsent(error) ? FileError() : FileError(errorCodeForOsError(error))};
}

std::vector<std::string_view> componentsOf(std::string_view dosPath) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start < dosPath.size()) {
        std::size_t end = start;
        while (end < dosPath.size() && !isSeparator(dosPath[end])) {
            ++end;
        }
        if (end > start) {
            components.push_back(dosPath.substr(start, end - start));
        }
        start = end + 1;
    }
    return components;
}

// The entry of `directory` that `name` stands for, as the listing spells it:
// the exact spelling, else the first in byte order of those that match
// ignoring case. The listing is streamed, keeping only the best match so
// far, however large the directory.
Lookup matchInListing(int directory, std::string_view name) {
    DirectoryStream entries(directory);
    if (!entries.isOpen()) {
        return failedWith(errno);
    }
    std::optional<std::string> best;
    while (const char* entry = entries.next()) {
        if (entry == name) {
            return {std::string(name), {}};
        }
        if (sameIgnoringAsciiCase(entry, name) &&
            (!best || std::strcmp(entry, best->c_str()) < 0)) {
            best = entry;
        }
    }
    if (errno != 0) {
        return {std::nullopt, errorCodeForOsError(errno)};
    }
    return {best, {}};
}

// The entry of `directory` that the path's last name stands for; a link is
// its own entry, not its target's.
Lookup findLastEntry(int directory, std::string_view name) {
    const std::string exact(name);
    struct stat status {};
    if (retryingInterrupts([&] {
            return ::fstatat(directory, exact.c_str(), &status, AT_SYMLINK_NOFOLLOW);
        }) == 0) {
        return {exact, {}};
    }
    if (!meansAbsent(errno)) {
        return {std::nullopt, errorCodeForOsError(errno)};
    }
    return matchInListing(directory, name);
}

// Where the lookup stands: the directory it holds open, or the working
// directory until it opens one.
class LookupPlace {
  public:
    explicit LookupPlace(FileDescriptor start) : directory_(std::move(start)) {}

    [[nodiscard]] int descriptor() const {
        return directory_.isOpen() ? directory_.get() : AT_FDCWD;
    }

    // Goes on into `name`, a directory or a link to one, as the kernel would
    // on the way along a path. False where that fails; errno tells why.
    bool enter(const std::string& name) {
        FileDescriptor next = openDirectoryToSearch(descriptor(), name.c_str());
        if (!next.isOpen()) {
            return false;
        }
        directory_ = std::move(next);
        return true;
    }

  private:
    FileDescriptor directory_;
};

// Goes on from `place` into the directory that `name` stands for, and tells
// how it is spelled there. An entry spelled as asked is the one meant even
// where it cannot be entered (a file, a link to nothing); only where there
// is none does the listing decide, as for the last name. "." and ".." are
// entered as they are.
Lookup enterMatching(LookupPlace& place, std::string_view name) {
    const std::string asked(name);
    if (place.enter(asked)) {
        return {asked, {}};
    }
    if (errno != ENOENT || isDotName(name)) {
        return failedWith(errno);
    }
    // No such entry, or a link to nothing: the listing tells which, since
    // the exact spelling wins there too, and that one fails again below.
    Lookup match = matchInListing(place.descriptor(), name);
    if (match.path && !place.enter(*match.path)) {
        return failedWith(errno);
    }
    return match;
}

}  // namespace

// Each name is looked up in a directory held open, never along the path
// that led there, so that a path of any length resolves: the system refuses
// a path past PATH_MAX, not a walk along it.
Lookup resolveIgnoringCase(std::string_view dosPath) {
    const bool absolute = !dosPath.empty() && isSeparator(dosPath.front());
    const std::vector<std::string_view> components = componentsOf(dosPath);
    // Dots after the last name are kept as typed: nothing is asked of what
    // the last name is.
    std::size_t lookedUp = components.size();
    while (lookedUp > 0 && isDotName(components[lookedUp - 1])) {
        --lookedUp;
    }
    FileDescriptor root(-1);
    if (absolute && lookedUp > 0) {
        root = openDirectoryToSearch(AT_FDCWD, "/");
        if (!root.isOpen()) {
            return {std::nullopt, errorCodeForOsError(errno)};
        }
    }
    LookupPlace place(std::move(root));
    std::string resolved = absolute ? "/" : "";
    for (std::size_t index = 0; index < components.size(); ++index) {
        Lookup step{std::string(components[index]), {}};
        if (index + 1 < lookedUp) {
            step = enterMatching(place, components[index]);
        } else if (index + 1 == lookedUp) {
            step = findLastEntry(place.descriptor(), components[index]);
        }
        if (!step.path) {
            return step;
        }
        if (!resolved.empty() && resolved.back() != '/') {
            resolved += '/';
        }
        resolved += *step.path;
    }
    if (resolved.empty()) {
        return {};
    }
    return {resolved, {}};
}

}  // namespace rozori
