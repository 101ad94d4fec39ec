#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace rozori::testing {

// Where and how a MemoryFileSystem fails, all off by default. Each fault
// that is set must be met by some call of the run, or the file system says
// so as it goes (reportFaultCheck): a row that names a failure reaches it.
struct FileFaults {
    // The data file's reads fail once this many bytes have been read.
    std::optional<std::size_t> readFailsAt;
    ErrorCode readError = ErrorCode::DeviceIoError;
    // A read at that point throws std::bad_alloc instead.
    bool readRunsOutOfMemory = false;
    // Only the first read there fails; the next one reads on as if it had not.
    bool readFailsOnce = false;
    // Reads by position fail, as do copies inside the system.
    std::optional<ErrorCode> positionedReadFails;
    // Once the data file has been read to its end, it is cut to this size,
    // or gets a line break at this offset, as if changed under the check.
    // Met by a read by position or a copy inside the system that reaches
    // the change, or by the look that finds the file changed.
    std::optional<std::size_t> cutAfterRead;
    std::optional<std::size_t> lineBreakAfterReadAt;
    // Or one byte changed there, with no line break added or lost.
    std::optional<std::size_t> byteChangedAfterReadAt;

    // Opening the data file fails, though it is there.
    std::optional<ErrorCode> openFails;
    std::optional<ErrorCode> createFails;
    // Writes to the copy fail while it would grow past this many bytes,
    // taking what fits, as on a full disk; copies inside the system too.
    std::optional<std::uint64_t> writeFailsAt;
    ErrorCode writeError = ErrorCode::DiskFull;
    // Only the first write past writeFailsAt fails, and takes nothing, as an
    // I/O error does; the writes after it go through.
    bool writeFailsOnce = false;
    // Copies inside the system fail once the copy would grow past this many
    // bytes, after copying what fits, while plain writes go through.
    std::optional<std::uint64_t> kernelCopyFailsAt;
    // Cutting the copy back fails, leaving it as it was.
    std::optional<ErrorCode> truncateFails;
    std::optional<ErrorCode> completeFails;

    // Not a fault but what the system can do, and so never met: it cannot
    // copy between the two files, and the tool must.
    bool kernelCopyRefused = false;
};

// Told, as a MemoryFileSystem goes, of each fault it was given that no call
// met, and at once of a run that makes more calls on the data file than any
// test's file needs (one that would loop for ever). Each program that uses
// the file system defines it: the unit tests fail the test, the fuzzer
// aborts.
void reportFaultCheck(std::string_view problem);

// Files as strings in memory. A copy becomes visible under its path only when
// it is completed, as it does on the real file system.
class MemoryFileSystem : public FileSystem {
  public:
    MemoryFileSystem() = default;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
    // Reports each fault that was set and never met.
    ~MemoryFileSystem() override;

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
    // How often the system was asked to copy, whether it did or not.
    int copyFromDataCalls = 0;
    // Each call that met a fault, by the name of the interface's function
    // ("write", "readAt", "copyFromData", "unchangedSinceOpened", ...), in
    // order; a call met again right after itself is listed once.
    std::vector<std::string> failedCalls;
    // No run over a test's file makes more calls on the data file than this.
    std::size_t dataCallLimit = std::size_t{1} << 20;

    Opened<DataFile> openDataFile(std::string_view dosPath) override;

    // `call` met the fault named `fault` (a field of FileFaults).
    void meet(std::string_view fault, std::string_view call);
    // One more call on the data file; past the limit the run is stopped.
    void countDataCall();

  private:
    std::set<std::string, std::less<>> met_;
    std::size_t dataCalls_ = 0;
};

}  // namespace rozori::testing
