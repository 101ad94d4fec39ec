#pragma once

#include <memory>
#include <optional>
#include <string>

#include "check/buffer_sizes.h"
#include "check/copy_writer.h"
#include "check/invocation.h"
#include "check/line_reader.h"
#include "check/outcome.h"
#include "check/step_tracker.h"
#include "console/console_writer.h"
#include "platform/file_system.h"

namespace rozori {

// Reads the data file one seven-line record at a time, shows a dot per line
// read and one per record, and copies every whole record. It owns both files
// until the run ends.
class RecordChecker {
  public:
    static constexpr int recordLimit = 10;

    RecordChecker(ConsoleWriter& console, FileSystem& files, StepTracker& steps,
                  const BufferSizes& sizes = {})
        : console_(console), files_(files), steps_(steps), sizes_(sizes) {}

    // Ends with Valid, or with Repaired when an eleventh record follows the
    // tenth; a failing step raises a RunFailure instead.
    Outcome run(const Invocation& invocation);

    // Completes the copy with the whole records read so far, then says so.
    Outcome showRepaired();

  private:
    void copyRecord();
    Outcome showValid(const std::string& inputPath);
    void closeDataFile();

    ConsoleWriter& console_;
    FileSystem& files_;
    StepTracker& steps_;
    BufferSizes sizes_;
    std::unique_ptr<InputFile> dataFile_;
    std::optional<LineReader> reader_;
    std::optional<CopyWriter> copy_;
    std::string outputPath_;
};

}  // namespace rozori
