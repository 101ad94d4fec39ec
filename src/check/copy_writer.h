#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "check/line_reader.h"
#include "check/step_tracker.h"
#include "platform/file_system.h"

namespace rozori {

// Writes the copy through a buffer of bounded size. Lines go out as they are
// read, however long; a record that breaks off is cut away again, so the copy
// that is completed holds whole records only. Failures are raised as the
// copy's failures of the current step.
class CopyWriter : public LineSink {
  public:
    static constexpr std::size_t defaultBufferSize = std::size_t{64} * 1024;

    CopyWriter(std::unique_ptr<CopyFile> file, const StepTracker& steps,
               std::size_t bufferSize = defaultBufferSize);

    void take(std::string_view piece) override;
    // Every line of the copy ends with CR LF, whatever ended it in the data file.
    void endLine();
    void endRecord();
    // Drops whatever was written after the last whole record.
    void dropPartialRecord();
    // Writes out the buffer and puts the copy on disk under its name.
    void complete();

  private:
    void flush();
    void check(FileError error) const;

    std::unique_ptr<CopyFile> file_;
    const StepTracker& steps_;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;    // Bytes already handed to the file.
    std::uint64_t recordEnd_ = 0;  // Size of the copy up to its last whole record.
};

}  // namespace rozori
