#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rozori::testing {

// Where and how a MemoryFileSystem fails, all off by default.
struct FileFaults {
    // The data file's reads fail once this many bytes have been read.
    std::optional<std::size_t> readFailsAt;
    ErrorCode readError = ErrorCode::DeviceIoError;
    // A read at that point throws std::bad_alloc instead.
    bool readRunsOutOfMemory = false;
    // Reads by position fail, as do copies inside the system.
    std::optional<ErrorCode> positionedReadFails;
    // Once the data file has been read to its end, it is cut to this size,
    // or gets a line break at this offset, as if changed under the check.
    std::optional<std::size_t> cutAfterRead;
    std::optional<std::size_t> lineBreakAfterReadAt;
    // Or one byte changed there, with no line break added or lost.
    std::optional<std::size_t> byteChangedAfterReadAt;

    std::optional<ErrorCode> lookupFails;
    std::optional<ErrorCode> createFails;
    // Writes to the copy fail while it would grow past this many bytes.
    std::optional<std::uint64_t> writeFailsAt;
    ErrorCode writeError = ErrorCode::DiskFull;
    // The system cannot copy between the two files; the tool must.
    bool kernelCopyRefused = false;
    std::optional<ErrorCode> completeFails;
};

// Files as strings in memory. A copy becomes visible under its path only when
// it is completed, as it does on the real file system.
class MemoryFileSystem : public FileSystem {
  public:
    std::map<std::string, std::string> files;
    FileFaults faults;
    // The most a single read hands back, to put line breaks across reads.
    std::size_t readChunk = std::numeric_limits<std::size_t>::max();
    int copiesCreated = 0;
    // Called as each read of the data file begins, sequential or by position.
    std::function<void()> beforeEachRead;
    // The most the copy ever held.
    std::uint64_t largestCopy = 0;
    // Each copy inside the system: where it read the data file, and where
    // the copy then ended.
    struct KernelCopy {
        std::uint64_t dataOffset = 0;
        std::uint64_t copyOffset = 0;
        std::uint64_t length = 0;
    };
    std::vector<KernelCopy> kernelCopies;

    Lookup locate(std::string_view dosPath) override;
    Opened<InputFile> openForReading(const std::string& path) override;
    Opened<CopyFile> createCopy(const std::string& path, const InputFile& data) override;
};

}  // namespace rozori::testing
