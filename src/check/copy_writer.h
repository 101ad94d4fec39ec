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

// Writes the copy so that it only ever keeps whole records.
//
// While every line so far ended with CR LF, the copy is byte for byte the
// data file up to where the check has got. A record is then held in the
// buffer if it fits there, and otherwise only measured and, once whole,
// copied from the data file by the system at the very offset it has there,
// which file systems that share blocks between files do without copying.
// Nothing of such a record is written before it is whole.
//
// From the first line that ends otherwise, every line is written as its
// text and CR LF: a record's lines
// go out through a buffer as they are read, up to `sizes.unfinishedRecord`
// bytes of it; past that the record is only read, and what it holds beyond
// is noted by position and copied from the data file once its seventh line
// has been read. A record that breaks off is cut away again, so it costs at
// most that bound in writing however long it is, and a write that failed
// inside it counts only if the record turns out whole.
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
    bool lineNoted_ = false;  // The current line already has a segment.
    // A write that failed inside the record being read, and how much of the
    // copy was on the file when it did.
    std::optional<ErrorCode> writeFailure_;
    std::uint64_t failedAt_ = 0;
    bool kernelCopy_ = true;  // Until the system refuses it once.
    // The copy is still the data file's own bytes: every line so far ended
    // with CR LF, so the copy's offsets are the data file's.
    bool mirroring_ = true;
    // Mirroring, the record being read is all in the buffer (after any whole
    // records not yet written); once it outgrows the buffer it is copied
    // from the data file when whole, and every record before it is written.
    bool recordBuffered_ = true;
    std::uint64_t dataPosition_ = 0;  // Mirroring: how far the data file has been taken.
    std::uint64_t lineStart_ = 0;     // Mirroring: where the current line begins.
    std::array<Segment, linesPerRecord> lineTexts_{};  // Mirroring: the record's lines so far.
};

}  // namespace rozori
