#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "check/buffer_sizes.h"
#include "check/copy_ledger.h"
#include "check/data_copier.h"
#include "check/line_reader.h"
#include "check/record_lines.h"
#include "check/run_failure.h"
#include "check/wait_notice.h"
#include "platform/file_system.h"

namespace rozori {

// Writes the copy so that it only ever keeps whole records, however long
// their lines. Each record is taken in one of five modes; the table at the
// top of copy_writer.cpp says what holds in each, and moveOn() alone
// changes the mode.
//
// Failures of the copy are raised as the copy's failures of the current
// step; a data file that no longer holds the bytes of a line already read
// fails as that line's read.
class CopyWriter : public LineSink {
  public:
    // `waitNotice`, when given, is told before the data file is read.
    CopyWriter(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes = {},
               WaitNotice* waitNotice = nullptr);

    void take(std::string_view piece, std::uint64_t offset) override;
    // Every line of the copy ends with CR LF, whatever ended it in the data
    // file; `endedByCrLf` says whether that is what ended it there.
    void endLine(bool endedByCrLf);
    // The record's seventh line has been read: all of it goes to the copy,
    // what the copy does not hold yet taken from `data`.
    void endRecord(InputFile& data);
    // Drops whatever was written after the last whole record. Only complete()
    // may follow: no record is taken after it.
    void dropPartialRecord();
    // Writes out the buffer and puts the copy on disk under its name.
    void complete();

  private:
    enum class Mode { Held, Measured, Streamed, Noted, ReadOn };
    // What moves a record from one mode to another.
    enum class Event {
        RecordBegins,
        OutgrewBuffer,       // Held: the record does not fit the buffer.
        ReachedBound,        // Streamed: as much as may be written before the record is whole.
        WriteFailed,         // Held or Streamed: held back until the record's end.
        LineEndedOtherwise,  // Held or Measured: a lone CR or LF, the end mark or the file's end.
    };

    void moveOn(Event event);
    CopyLedger::Taking moveOnAfter(CopyLedger::Taking taking, Event whenFull);
    void mirror(std::string_view bytes);
    void note(std::string_view piece, std::uint64_t offset);
    void endWrittenLine();
    void noteLineEnd();

    StepTracker& steps_;
    CopyLedger copy_;
    DataCopier copier_;
    RecordLines lines_;
    Mode mode_ = Mode::Held;
    // Every line so far ended with CR LF, so that the copy is byte for byte
    // the data file's start and its offsets are the data file's.
    bool copyIsDataPrefix_ = true;
    int line_ = 1;  // The line of the record being taken.
    // While the copy is the data file's start:
    std::uint64_t dataPosition_ = 0;  // How far the data file has been taken.
    std::uint64_t lineStart_ = 0;     // Where the current line begins.
};

}  // namespace rozori
