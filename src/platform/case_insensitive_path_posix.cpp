#include "platform/case_insensitive_path_posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace rozori {
namespace {

bool isSeparator(char byte) {
    return byte == '/' || byte == '\\';
}

char lowerCaseAscii(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool sameIgnoringAsciiCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (lowerCaseAscii(left[index]) != lowerCaseAscii(right[index])) {
            return false;
        }
    }
    return true;
}

class DirectoryStream {
  public:
    explicit DirectoryStream(const std::string& path) : stream_(::opendir(path.c_str())) {}
    ~DirectoryStream() {
        if (stream_ != nullptr) {
            ::closedir(stream_);
        }
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    // The next entry's name, or null after the last.
    const char* next() {
        if (stream_ == nullptr) {
            return nullptr;
        }
        const dirent* entry = ::readdir(stream_);
        return entry == nullptr ? nullptr : entry->d_name;
    }

  private:
    DIR* stream_;
};

// The entry of `directory` that `name` stands for. The listing is streamed,
// keeping only the best match so far, however large the directory.
std::optional<std::string> findEntry(const std::string& directory, std::string_view name) {
    const std::string exact = directory + "/" + std::string(name);
    struct stat status {};
    if (::lstat(exact.c_str(), &status) == 0) {
        return std::string(name);
    }
    DirectoryStream entries(directory);
    std::optional<std::string> best;
    while (const char* entry = entries.next()) {
        if (sameIgnoringAsciiCase(entry, name) &&
            (!best || std::strcmp(entry, best->c_str()) < 0)) {
            best = entry;
        }
    }
    return best;
}

}  // namespace

std::optional<std::string> resolveIgnoringCase(std::string_view dosPath) {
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
        std::optional<std::string> entry;
        if (component == "." || component == "..") {
            entry = std::string(component);
        } else {
            entry = findEntry(resolved.empty() ? "." : resolved, component);
        }
        if (!entry) {
            return std::nullopt;
        }
        if (!resolved.empty() && resolved.back() != '/') {
            resolved += '/';
        }
        resolved += *entry;
    }
    if (resolved.empty()) {
        return std::nullopt;
    }
    return resolved;
}

}  // namespace rozori
