#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace rozori::testing {

// Where and how a MemoryFileSystem fails, all off by default.
struct FileFaults {
    // The data file's reads fail once this many bytes have been read.
    std::optional<std::size_t> readFailsAt;
    ErrorCode readError = ErrorCode::DeviceIoError;
    // A read at that point throws std::bad_alloc instead.
    bool readRunsOutOfMemory = false;

    std::optional<ErrorCode> createFails;
    // Writes to the copy fail once it holds this many bytes.
    std::optional<std::uint64_t> writeFailsAt;
    ErrorCode writeError = ErrorCode::DiskFull;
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

    std::optional<std::string> locate(std::string_view dosPath) override;
    Opened<InputFile> openForReading(const std::string& path) override;
    Opened<CopyFile> createCopy(const std::string& path) override;
};

}  // namespace rozori::testing
