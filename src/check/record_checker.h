#pragma once

#include <memory>
#include <optional>
#include <string>

#include "check/buffer_sizes.h"
#include "check/copy_writer.h"
#include "check/failure_trap.h"
#include "check/invocation.h"
#include "check/line_reader.h"
#include "check/outcome.h"
#include "check/run_failure.h"
#include "check/wait_notice.h"
#include "console/console_writer.h"
#include "platform/file_system.h"

namespace rozori {

// Reads the data file one seven-line record at a time, shows a dot per line
// read and one per record, and copies every whole record. It owns both files
// until the run ends: the reader owns the data file, which the copy is
// handed each time it takes the bytes of a long record from it.
//
// The console's dots are shown before each read of the data file, which
// may wait: the progress stays live while the output is written in few calls.
//
// endRepaired() is what the failure trap calls after run() raised a
// failed line read. It relies on the state run() left: the copy (if it was
// created) with its whole records, and the copy's path as shown.
class RecordChecker : public RepairedEnding, private WaitNotice {
  public:
    RecordChecker(ConsoleWriter& console, FileSystem& files, StepTracker& steps,
                  const BufferSizes& sizes = {})
        : console_(console), files_(files), steps_(steps), sizes_(sizes) {}

    // Ends with Valid, or with Repaired when an eleventh record follows the
    // tenth; a failing step raises a RunFailure instead.
    Outcome run(const Invocation& invocation);

    // Completes the copy with the whole records read so far, then says so.
    Outcome endRepaired() override;

  private:
    void beforeWaiting() override;
    void copyRecord();
    Outcome endValid(const std::string& inputPath);
    void closeDataFile();

    ConsoleWriter& console_;
    FileSystem& files_;
    StepTracker& steps_;
    BufferSizes sizes_;
    std::optional<LineReader> reader_;
    std::optional<CopyWriter> copy_;
    // The copy's path in the messages: the argument's, upper-cased.
    std::string shownCopyPath_;
};

}  // namespace rozori
