#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "check/buffer_sizes.h"
#include "check/byte_buffer.h"
#include "check/line_reader.h"
#include "check/run_failure.h"
#include "check/wait_notice.h"
#include "platform/file_system.h"

namespace rozori {

// Writes the copy so that it only ever keeps whole records. Each record is
// taken in one of these ways (RecordTaking):
//
// - While every line so far ended with CR LF, the copy is byte for byte the
//   data file up to where the check has got. A record is then Held in the
//   buffer if it fits there, and otherwise only Measured and, once whole,
//   copied from the data file by the system at the very offset it has
//   there, which file systems that share blocks between files do without
//   copying. Nothing of such a record is written before it is whole.
// - From the first line that ends otherwise, every line is written as its
//   text and CR LF. A record is Streamed: its lines go out through the
//   buffer as they are read, up to `sizes.unfinishedRecord` bytes of it.
//   Past that it is Noted: only read, with what it holds beyond noted by
//   position and copied from the data file once its seventh line has been
//   read. A record that breaks off is cut away again, so it costs at most
//   that bound in writing however long it is.
// - A write that fails inside a record is held back, and the record is only
//   ReadOn: the failure counts if the record turns out whole.
//
// Failures of the copy are raised as the copy's failures of the current
// step; a data file that no longer holds the bytes of a line already read
// fails as that line's read.
class CopyWriter : public LineSink {
  public:
    // `beforeReading`, when given, is told before the data file is read.
    CopyWriter(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes = {},
               WaitNotice* beforeReading = nullptr);

    void take(std::string_view piece, std::uint64_t offset) override;
    // Every line of the copy ends with CR LF, whatever ended it in the data
    // file; `endedByCrLf` says whether that is what ended it there.
    void endLine(bool endedByCrLf);
    // The record's seventh line has been read: all of it goes to the copy,
    // what was only noted taken from `data`.
    void endRecord(InputFile& data);
    // Drops whatever was written after the last whole record.
    void dropPartialRecord();
    // Writes out the buffer and puts the copy on disk under its name.
    void complete();

  private:
    enum class RecordTaking { Held, Measured, Streamed, Noted, ReadOn };

    // A write that failed inside the record being read, and how much of the
    // copy was on the file when it did.
    struct HeldFailure {
        ErrorCode error;
        std::uint64_t copySize;
    };

    // Bytes of the data file, from `offset`, that make the rest of line
    // `line` of the record; CR LF follows them in the copy.
    struct Segment {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        int line = 0;
    };

    void mirror(std::string_view bytes);
    bool keepInBuffer(std::string_view bytes);
    void stopMirroring();
    [[nodiscard]] RecordTaking firstTaking() const;
    void endLineWritten();
    void copyRecordInPlace(InputFile& data);
    bool copyInPlace(InputFile& data, std::uint64_t from, std::uint64_t to);
    [[nodiscard]] int lineHolding(std::uint64_t offset) const;
    void tellBeforeReading();
    std::size_t stage(std::string_view bytes);
    bool stageLineEnd();
    bool makeRoom();
    bool writeAhead(std::string_view bytes);
    void note(std::string_view piece, std::uint64_t offset);
    void copySegment(InputFile& data, const Segment& segment);
    void copyByReading(InputFile& data, const Segment& segment, std::uint64_t done);
    void writeOut(std::string_view bytes);
    void flush();
    void check(FileError error) const;
    [[noreturn]] void failLineRead(int line, ErrorCode error);

    std::unique_ptr<CopyFile> file_;
    StepTracker& steps_;
    WaitNotice* beforeReading_;
    ByteBuffer buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t unfinishedLimit_;
    std::uint64_t written_ = 0;    // Bytes already handed to the file.
    std::uint64_t recordEnd_ = 0;  // Size of the copy up to its last whole record.
    int line_ = 1;                 // The line of the record being taken.
    std::array<Segment, linesPerRecord> segments_{};
    std::size_t segmentCount_ = 0;
    bool lineNoted_ = false;                  // Noted: the current line already has a segment.
    std::optional<HeldFailure> heldFailure_;  // ReadOn: the write that failed.
    bool kernelCopy_ = true;                  // Until the system refuses it once.
    // The copy is still the data file's own bytes: every line so far ended
    // with CR LF, so the copy's offsets are the data file's. Each record then
    // starts Held, and otherwise Streamed.
    bool copyIsDataPrefix_ = true;
    RecordTaking taking_ = RecordTaking::Held;
    // Held and Measured (the copy still the data file's prefix):
    std::uint64_t dataPosition_ = 0;                   // How far the data file has been taken.
    std::uint64_t lineStart_ = 0;                      // Where the current line begins.
    std::array<Segment, linesPerRecord> lineTexts_{};  // The record's lines so far.
};

}  // namespace rozori
