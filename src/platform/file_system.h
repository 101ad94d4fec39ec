#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error_code.h"

namespace rozori {

// Empty when a file operation worked; otherwise what went wrong.
using FileError = std::optional<ErrorCode>;

struct ReadResult {
    std::size_t count = 0;  // 0 at the end of the file.
    FileError error;
};

// How far a copy inside the system got: `count` bytes arrived. Fewer than
// asked with no error means the data file ended first.
struct KernelCopyResult {
    std::uint64_t count = 0;
    FileError error;  // The copy failed part way; which file failed is not known.
    // The system would not copy between these two files at all: nothing was
    // copied and nothing failed.
    bool refused = false;
};

// A data file opened for reading: sequentially, and by position for the
// bytes of lines already checked.
class InputFile {
  public:
    virtual ~InputFile() = default;
    [[nodiscard]] virtual ReadResult read(std::span<char> into) = 0;
    [[nodiscard]] virtual ReadResult readAt(std::uint64_t offset, std::span<char> into) = 0;
    // Whether the file is still as it was opened: its size and its times of
    // change the same. Bytes that the system copies from it are checked by
    // nothing else. A file that cannot be asked counts as changed.
    [[nodiscard]] virtual bool unchangedSinceOpened() = 0;
    // The file system's block size, or a multiple of it: a copy at the data
    // file's own offsets can share blocks from a multiple of this on.
    [[nodiscard]] virtual std::uint64_t blockSize() const = 0;
    // The size the file had when it was opened.
    [[nodiscard]] virtual std::uint64_t sizeWhenOpened() const = 0;
};

// A copy being written beside the data file it was created from. Nothing
// of it is visible under its name until complete() succeeds. If the process
// ends before that, nothing of it is left, but for a temporary name that a
// SIGKILL or a power loss can leave where the file system has no unnamed
// files.
class CopyFile {
  public:
    virtual ~CopyFile() = default;
    [[nodiscard]] virtual FileError write(std::string_view bytes) = 0;
    // Appends `length` bytes of the data file the copy was created from,
    // from `offset` on, without passing them through the tool, where the
    // system can do so.
    [[nodiscard]] virtual KernelCopyResult copyFromData(std::uint64_t offset,
                                                        std::uint64_t length) = 0;
    // Cuts the copy back to its first `size` bytes; later writes go on from there.
    [[nodiscard]] virtual FileError truncate(std::uint64_t size) = 0;
    // Puts the copy on disk under its name and closes it.
    [[nodiscard]] virtual FileError complete() = 0;
};

// A file that was opened, or what kept it from being opened: never both,
// so a success cannot be read as a failure.
template <class File>
class Opened {
  public:
    template <class Opening>
    Opened(std::unique_ptr<Opening> file)
        : file_(std::move(file)) {}             // NOLINT(google-explicit-constructor)
    Opened(ErrorCode error) : error_(error) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] explicit operator bool() const { return file_ != nullptr; }
    // Empty for a file that was opened.
    [[nodiscard]] FileError error() const { return error_; }
    // The file itself, which the caller then owns.
    [[nodiscard]] std::unique_ptr<File> take() { return std::move(file_); }

  private:
    std::unique_ptr<File> file_;
    FileError error_;
};

// The data file as its path led to it, opened, together with the directory
// that holds the name it was found by, held open: the copy is looked for and
// made in that directory, so that a tree changed meanwhile cannot lead the
// copy anywhere else, and the path is never walked again.
class DataFile : public InputFile {
  public:
    // The data file's name as its directory spells it (a link's own name,
    // not its target's).
    [[nodiscard]] virtual const std::string& name() const = 0;
    // Starts a new, empty copy of this file in its directory under
    // `copyName`, or under the spelling in another case of a name there
    // already, to replace what that name holds once complete. Creates
    // nothing, and fails with FileAlreadyExists, when putting it there would
    // replace, change or leave without a name what the data file was
    // reached through; with PermissionDenied where a name given there could
    // never be taken back; and with the error of the call that failed where
    // either cannot be told. Runs at once in one directory take turns here
    // where the system lets them.
    [[nodiscard]] virtual Opened<CopyFile> createCopy(std::string_view copyName) = 0;
};

// The files the check uses, behind an interface so that tests can make any
// operation fail.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Opens the regular file that a DOS-style path names (any case, '\' or
    // '/' between components), reached through links as the kernel reaches
    // it. Fails with FileNotFound where there is no such file to read: no
    // such name, a directory or a device, a link loop, no right to read it;
    // with FileAlreadyOpen where the tool's own output goes into it; and
    // with the error of the call that failed otherwise.
    [[nodiscard]] virtual Opened<DataFile> openDataFile(std::string_view dosPath) = 0;
};

}  // namespace rozori
