#include "platform/case_insensitive_path_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/file_descriptor_posix.h"
#include "platform/os_error.h"

namespace rozori {
namespace {

bool isSeparator(char byte) {
    return byte == '/' || byte == '\\';
}

// A directory's listing, read in large pieces by the tool's own calls, so
// that an interruption is retried like every other and nothing is asked
// about the directory that its opening has not told already.
class DirectoryStream {
  public:
    explicit DirectoryStream(const std::string& path)
        : fd_(retryingInterrupts([&] {
              return ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          })) {}

    [[nodiscard]] bool isOpen() const { return fd_.isOpen(); }

    // The next entry's name, or null after the last or on an error (then
    // errno is set).
    const char* next() {
        if (at_ == filled_) {
            const ssize_t count = retryingInterrupts(
                [&] { return ::getdents64(fd_.get(), buffer_.data(), buffer_.size()); });
            if (count <= 0) {
                errno = count == 0 ? 0 : errno;
                return nullptr;
            }
            at_ = 0;
            filled_ = static_cast<std::size_t>(count);
        }
        // The system fills the buffer with whole entries, each aligned for
        // its header.
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at_);
        at_ += entry->d_reclen;
        return entry->d_name;
    }

  private:
    FileDescriptor fd_;
    // As much as the C library's own listing reads at a time.
    alignas(dirent64) std::array<char, std::size_t{32} * 1024> buffer_{};
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

// Errors that say the name is not there, as opposed to not known.
bool meansAbsent(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The entry of `directory` that `name` stands for. The listing is streamed,
// keeping only the best match so far, however large the directory.
Lookup findEntry(const std::string& directory, std::string_view name) {
    const std::string exact = directory + "/" + std::string(name);
    struct stat status {};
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
    if (resolved.empty()) {
        return {};
    }
    return {resolved, {}};
}

}  // namespace rozori
