#pragma once

#include <cstdint>

#include "check/copy_ledger.h"
#include "check/record_lines.h"
#include "check/run_failure.h"
#include "check/wait_notice.h"
#include "platform/file_system.h"

namespace rozori {

// Copies bytes of a whole record from the data file to the end of the copy
// without holding them: inside the system where it will, and otherwise by
// the tool's own positioned reads, which look at the bytes once more. Once
// the system refuses a copy, every later one goes by reads.
//
// Bytes the system copies are checked by nothing but a look at the data
// file afterwards: a change that moved its size or times counts as damage.
// The reads see any line break that was not there when the line was read.
// Either way a data file that no longer holds a line's bytes fails as that
// line's read.
class DataCopier {
  public:
    // `waitNotice`, when given, is told before the data file is read.
    DataCopier(CopyLedger& copy, StepTracker& steps, WaitNotice* waitNotice)
        : copy_(copy), steps_(steps), waitNotice_(waitNotice) {}

    // Copies the data file's bytes from where the copy's whole records end
    // up to `end`, line ends and all, to the same offsets of the copy: where
    // the two files' blocks line up, a file system that shares blocks shares
    // them. `lines` are the record's lines there. False when the system
    // refused; nothing of the record is in the copy then.
    bool copyAtSameOffsets(InputFile& data, std::uint64_t end, const RecordLines& lines);

    // Copies each line's span, then CR LF.
    void copyLines(InputFile& data, const RecordLines& lines);

  private:
    bool copyRange(std::uint64_t from, std::uint64_t to, const RecordLines& lines);
    void copySpan(InputFile& data, const LineSpan& span);
    void copyByReading(InputFile& data, const LineSpan& span, std::uint64_t done);
    void tellBeforeWaiting();
    [[noreturn]] void failLineRead(int line, ErrorCode error);

    CopyLedger& copy_;
    StepTracker& steps_;
    WaitNotice* waitNotice_;
    bool systemCopies_ = true;  // Until the system refuses once.
};

}  // namespace rozori
