/*
 * Rebuilds a path one component at a time, using the spelling each entry has on disk.
 * resolveIgnoringCase passes the part resolved so far to findEntry, which tries the exact name
 * first and lists the directory only when that is absent. A Lookup with neither path nor error
 * means no match; the first component without a path ends the walk.
 */
#include "platform/case_insensitive_path_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/file_descriptor_posix.h"
#include "platform/linux_extras.h"
#include "platform/os_error.h"

namespace rozori {
namespace {

bool isSeparator(char byte) {
    return byte == '/' || byte == '\\';
}

// Errors that say the name is not there, as opposed to not known.
bool meansAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The entry of `directory` that `name` stands for. The listing is streamed,
// keeping only the best match so far, however large the directory.
Lookup findEntry(const std::string& directory, std::string_view name) {
    const std::string exact = directory + "/" + std::string(name);
    struct stat status {};
    // lstat does not follow links, so a dangling link still counts as present.
    if (retryingInterrupts([&] { return ::lstat(exact.c_str(), &status); }) == 0) {
        return {std::string(name), {}};
    }
    if (!meansAbsent(errno)) {
        return {std::nullopt, errorCodeForOsError(errno)};
    }
    DirectoryStream entries(directory);
    if (!entries.isOpen()) {
        return {std::nullopt,
                meansAbsent(errno) ? FileError() : FileError(errorCodeForOsError(errno))};
    }
    std::optional<std::string> best;
    while (const char* entry = entries.next()) {
        // Keeps the smallest match in byte order: "ZEDEV.DAT" beats "Zedev.dat", as 'E' (69) sorts
        // before 'e' (101).
        if (sameIgnoringAsciiCase(entry, name) &&
            (!best || std::strcmp(entry, best->c_str()) < 0)) {
            best = entry;
        }
    }
    // The loop ends on a null entry; errno tells a failed read from the end, so a partial listing
    // is not taken for an answer.
    if (errno != 0) {
        return {std::nullopt, errorCodeForOsError(errno)};
    }
    return {best, {}};
}

}  // namespace

Lookup resolveIgnoringCase(std::string_view dosPath) {
    const bool absolute = !dosPath.empty() && isSeparator(dosPath.front());
    std::string resolved = absolute ? "/" : "";
    std::size_t start = 0;
    while (start < dosPath.size()) {
        std::size_t end = start;
        while (end < dosPath.size() && !isSeparator(dosPath[end])) {
            ++end;
        }
        const std::string_view component = dosPath.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        Lookup entry;
        if (component == "." || component == "..") {
            entry.path = std::string(component);
        } else {
            entry = findEntry(resolved.empty() ? "." : resolved, component);
        }
        if (!entry.path) {
            return entry;
        }
        if (!resolved.empty() && resolved.back() != '/') {
            resolved += '/';
        }
        resolved += *entry.path;
    }
    // Only an empty path gets here, since a leading separator already gives "/".
    if (resolved.empty()) {
        return {};
    }
    return {resolved, {}};
}

}  // namespace rozori
