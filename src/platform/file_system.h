#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error_code.h"

namespace rozori {

// Empty when a file operation worked; otherwise what went wrong.
using FileError = std::optional<ErrorCode>;

struct ReadResult {
    std::size_t count = 0;  // 0 at the end of the file.
    FileError error;
};

// A file opened for sequential reading. Closing it (by destruction) cannot
// lose data, so it reports nothing.
class InputFile {
  public:
    virtual ~InputFile() = default;
    [[nodiscard]] virtual ReadResult read(std::span<char> into) = 0;
};

// A copy being written. Destroying it before complete() succeeded abandons it.
class CopyFile {
  public:
    virtual ~CopyFile() = default;
    [[nodiscard]] virtual FileError write(std::string_view bytes) = 0;
    // Cuts the copy back to its first `size` bytes; later writes go on from there.
    [[nodiscard]] virtual FileError truncate(std::uint64_t size) = 0;
    // Puts the copy on disk under its name and closes it.
    [[nodiscard]] virtual FileError complete() = 0;
};

template <class File>
struct Opened {
    std::unique_ptr<File> file;  // Empty when the opening failed.
    ErrorCode error = ErrorCode::InternalError;
};

// The files the check uses, behind an interface so that tests can make any
// operation fail.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // The path under which the file system holds the entry that a DOS-style
    // path names (any case, '\' or '/' between components); empty when it
    // holds none. Only reads directories.
    [[nodiscard]] virtual std::optional<std::string> locate(std::string_view dosPath) = 0;
    // Opens an existing regular file; a directory or device fails.
    [[nodiscard]] virtual Opened<InputFile> openForReading(const std::string& path) = 0;
    // Starts a new, empty copy at `path`, replacing any file of that name.
    [[nodiscard]] virtual Opened<CopyFile> createCopy(const std::string& path) = 0;
};

}  // namespace rozori
