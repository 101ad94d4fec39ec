#include "check/copy_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "check/line_break_search.h"

namespace rozori {
namespace {

constexpr std::string_view copyLineEnd = "\r\n";

}  // namespace

CopyWriter::CopyWriter(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes,
                       WaitNotice* beforeReading)
    : file_(std::move(file)),
      steps_(steps),
      beforeReading_(beforeReading),
      // Room for a line end at least, so that one always fits once flushed.
      buffer_(std::max<std::size_t>(sizes.copy, copyLineEnd.size())),
      unfinishedLimit_(sizes.unfinishedRecord) {}

void CopyWriter::take(std::string_view piece, std::uint64_t offset) {
    switch (taking_) {
        case RecordTaking::Held:
        case RecordTaking::Measured:
            mirror(piece);
            return;
        case RecordTaking::Streamed: {
            const std::size_t staged = stage(piece);
            if (staged == piece.size() || taking_ == RecordTaking::ReadOn) {
                return;
            }
            // Past the bound: the rest is noted.
            piece.remove_prefix(staged);
            offset += staged;
            taking_ = RecordTaking::Noted;
            note(piece, offset);
            return;
        }
        case RecordTaking::Noted:
            note(piece, offset);
            return;
        case RecordTaking::ReadOn:
            return;
    }
}

void CopyWriter::endLine(bool endedByCrLf) {
    if (taking_ == RecordTaking::Held || taking_ == RecordTaking::Measured) {
        const auto index = static_cast<std::size_t>(line_ - 1);
        lineTexts_[index] = {lineStart_, dataPosition_ - lineStart_, line_};
        if (endedByCrLf) {
            mirror(copyLineEnd);
            lineStart_ = dataPosition_;
            ++line_;
            return;
        }
        stopMirroring();
    }
    endLineWritten();
    lineNoted_ = false;
    ++line_;
}

// The line end that the copy writes itself, CR LF in place of the data
// file's; past the bound, it comes with the noted rest of the line.
void CopyWriter::endLineWritten() {
    if (taking_ == RecordTaking::Streamed) {
        const bool staged = stageLineEnd();
        if (staged || taking_ == RecordTaking::ReadOn) {
            return;
        }
        taking_ = RecordTaking::Noted;
    }
    if (taking_ == RecordTaking::Noted && !lineNoted_) {
        note({}, 0);
    }
}

CopyWriter::RecordTaking CopyWriter::firstTaking() const {
    if (!copyIsDataPrefix_) {
        return RecordTaking::Streamed;
    }
    return RecordTaking::Held;
}

void CopyWriter::endRecord(InputFile& data) {
    if (heldFailure_) {
        check(heldFailure_->error);
    }
    if (taking_ == RecordTaking::Measured) {
        copyRecordInPlace(data);
    }
    if (segmentCount_ > 0) {
        tellBeforeReading();
    }
    for (std::size_t index = 0; index < segmentCount_; ++index) {
        flush();
        copySegment(data, segments_[index]);
        writeOut(copyLineEnd);
    }
    segmentCount_ = 0;
    line_ = 1;
    recordEnd_ = written_ + buffered_;
    taking_ = firstTaking();
}

void CopyWriter::dropPartialRecord() {
    // Bytes of whole records that never reached the file are lost, whatever
    // happened to the record after them.
    if (heldFailure_ && heldFailure_->copySize < recordEnd_) {
        check(heldFailure_->error);
    }
    // A failed write may have left part of its bytes on the file.
    const bool fileMayHoldMore = heldFailure_.has_value();
    heldFailure_.reset();
    segmentCount_ = 0;
    lineNoted_ = false;
    line_ = 1;
    taking_ = firstTaking();
    dataPosition_ = recordEnd_;
    lineStart_ = recordEnd_;
    if (recordEnd_ >= written_ && !fileMayHoldMore) {
        buffered_ = static_cast<std::size_t>(recordEnd_ - written_);
        return;
    }
    buffered_ = 0;
    check(file_->truncate(recordEnd_));
    written_ = recordEnd_;
}

void CopyWriter::complete() {
    flush();
    check(file_->complete());
}

// Bytes that the copy has as the data file has them, at the same offset.
void CopyWriter::mirror(std::string_view bytes) {
    dataPosition_ += bytes.size();
    if (taking_ != RecordTaking::Held) {
        return;
    }
    const bool kept = keepInBuffer(bytes);
    // Unless a write failed while making room, the record is measured from
    // here on; every record before it is written.
    if (!kept && taking_ == RecordTaking::Held) {
        taking_ = RecordTaking::Measured;
    }
}

// Appends to the buffer, writing out the whole records before the record
// being read to make room; false once the record itself does not fit, and
// then the buffer is left empty.
bool CopyWriter::keepInBuffer(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - buffered_) {
        const auto whole = static_cast<std::size_t>(recordEnd_ - written_);
        if (whole > 0) {
            if (!writeAhead(std::string_view(buffer_.data(), whole))) {
                buffered_ = 0;
                return false;
            }
            buffered_ -= whole;
            std::memmove(buffer_.data(), buffer_.data() + whole, buffered_);
        }
        if (bytes.size() > buffer_.size() - buffered_) {
            buffered_ = 0;
            return false;
        }
    }
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return true;
}

// A line ended otherwise than with CR LF: from here on the copy's lines are
// written. A record that was only measured has its lines noted by position,
// as the rest of a long record is.
void CopyWriter::stopMirroring() {
    copyIsDataPrefix_ = false;
    if (taking_ == RecordTaking::Held) {
        taking_ = RecordTaking::Streamed;  // The buffer holds the record as the copy has it.
        return;
    }
    std::copy_n(lineTexts_.begin(), line_, segments_.begin());
    segmentCount_ = static_cast<std::size_t>(line_);
    lineNoted_ = true;
    taking_ = RecordTaking::Noted;
}

// The record, line ends and all, from the data file at its own offset, which
// is where the copy ends: from a block boundary on, a file system that
// shares blocks shares them. Where the system cannot copy, the record's
// lines are copied as a longer record's rest is.
void CopyWriter::copyRecordInPlace(InputFile& data) {
    tellBeforeReading();
    const std::uint64_t start = recordEnd_;
    const std::uint64_t end = dataPosition_;
    if (kernelCopy_) {
        // Up to the first block boundary the blocks cannot be shared.
        const std::uint64_t block = data.blockSize();
        const std::uint64_t blockStart = std::min(end, (start + block - 1) / block * block);
        if (copyInPlace(data, start, blockStart) && copyInPlace(data, blockStart, end)) {
            // One look for all of the record: its bytes are the ones checked
            // only if the file did not change since it was opened.
            if (!data.unchangedSinceOpened()) {
                failLineRead(1, ErrorCode::DeviceIoError);
            }
            return;
        }
        if (written_ > start) {
            check(file_->truncate(start));
            written_ = start;
        }
    }
    std::copy(lineTexts_.begin(), lineTexts_.end(), segments_.begin());
    segmentCount_ = segments_.size();
}

// False when the system refused or failed; the caller then copies otherwise.
bool CopyWriter::copyInPlace(InputFile& data, std::uint64_t from, std::uint64_t to) {
    if (from == to) {
        return true;
    }
    const KernelCopyResult copied = file_->copyFromData(data, from, to - from);
    written_ += copied.count;
    if (copied.error) {
        kernelCopy_ = false;
        return false;
    }
    if (copied.count < to - from) {
        failLineRead(lineHolding(from + copied.count), ErrorCode::InputPastEndOfFile);
    }
    return true;
}

// The record's line that the data file's byte at `offset` belongs to.
int CopyWriter::lineHolding(std::uint64_t offset) const {
    for (const Segment& line : lineTexts_) {
        if (offset < line.offset + line.length + copyLineEnd.size()) {
            return line.line;
        }
    }
    return linesPerRecord;
}

void CopyWriter::tellBeforeReading() {
    if (beforeReading_ != nullptr) {
        beforeReading_->beforeWaiting();
    }
}

// Takes as much of `bytes` into the copy as the record may have there before
// it is whole; the rest is for note().
std::size_t CopyWriter::stage(std::string_view bytes) {
    std::size_t staged = 0;
    while (staged < bytes.size()) {
        const std::string_view rest = bytes.substr(staged);
        const std::uint64_t allowedEnd = recordEnd_ + unfinishedLimit_;
        // A piece as large as the buffer gains nothing from a copy into it.
        if (buffered_ == 0 && rest.size() >= buffer_.size() && written_ < allowedEnd) {
            const std::size_t direct = static_cast<std::size_t>(
                std::min<std::uint64_t>(rest.size(), allowedEnd - written_));
            if (!writeAhead(rest.substr(0, direct))) {
                return staged;
            }
            staged += direct;
            continue;
        }
        const std::size_t room = buffer_.size() - buffered_;
        if (room == 0) {
            if (!makeRoom()) {
                return staged;
            }
            continue;
        }
        const std::size_t count = std::min(room, rest.size());
        std::memcpy(buffer_.data() + buffered_, rest.data(), count);
        buffered_ += count;
        staged += count;
    }
    return staged;
}

bool CopyWriter::stageLineEnd() {
    if (buffer_.size() - buffered_ < copyLineEnd.size() &&
        (!makeRoom() || buffer_.size() - buffered_ < copyLineEnd.size())) {
        return false;
    }
    std::memcpy(buffer_.data() + buffered_, copyLineEnd.data(), copyLineEnd.size());
    buffered_ += copyLineEnd.size();
    return true;
}

// Writes out as much of the buffer as may reach the file before the record
// being read is whole; false when none may. What belongs to whole records
// goes in a write of its own, so that only that write's failure counts
// whatever becomes of the record being read.
bool CopyWriter::makeRoom() {
    const std::uint64_t allowedEnd = recordEnd_ + unfinishedLimit_;
    if (allowedEnd <= written_) {
        return false;
    }
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffered_, allowedEnd - written_));
    if (count == 0) {
        return false;
    }
    const auto whole = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, recordEnd_ > written_ ? recordEnd_ - written_ : 0));
    for (const std::size_t part : {whole, count - whole}) {
        if (part == 0) {
            continue;
        }
        if (!writeAhead(std::string_view(buffer_.data(), part))) {
            buffered_ = 0;
            return false;
        }
        buffered_ -= part;
        std::memmove(buffer_.data(), buffer_.data() + part, buffered_);
    }
    return true;
}

// Writes while the record being read may still break off: a failure is
// kept, with how much of the copy was on the file, rather than raised.
bool CopyWriter::writeAhead(std::string_view bytes) {
    if (const FileError error = file_->write(bytes)) {
        heldFailure_ = HeldFailure{*error, written_};
        taking_ = RecordTaking::ReadOn;
        return false;
    }
    written_ += bytes.size();
    return true;
}

// Remembers where in the data file the rest of the current line is.
void CopyWriter::note(std::string_view piece, std::uint64_t offset) {
    if (lineNoted_) {
        segments_[segmentCount_ - 1].length += piece.size();
        return;
    }
    if (segmentCount_ == segments_.size()) {
        throw steps_.failure(ErrorCode::InternalError, FailureSource::Run);
    }
    segments_[segmentCount_++] = {offset, piece.size(), line_};
    lineNoted_ = true;
}

void CopyWriter::copySegment(InputFile& data, const Segment& segment) {
    std::uint64_t done = 0;
    if (kernelCopy_ && segment.length > 0) {
        const KernelCopyResult copied = file_->copyFromData(data, segment.offset, segment.length);
        written_ += copied.count;
        done = copied.count;
        if (!copied.error && done < segment.length) {
            failLineRead(segment.line, ErrorCode::InputPastEndOfFile);
        }
        // Refused, or failed: the tool's own reads and writes go on from
        // there, and tell which of the two files failed.
        kernelCopy_ = !copied.error;
    }
    copyByReading(data, segment, done);
    // Another program may have rewritten the data file since the line was
    // read; the system's copy would then hold bytes that were never checked.
    if (segment.length > 0 && !data.unchangedSinceOpened()) {
        failLineRead(segment.line, ErrorCode::DeviceIoError);
    }
}

void CopyWriter::copyByReading(InputFile& data, const Segment& segment, std::uint64_t done) {
    while (done < segment.length) {
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer_.size(), segment.length - done));
        const ReadResult read =
            data.readAt(segment.offset + done, std::span<char>(buffer_.data(), count));
        if (read.error) {
            failLineRead(segment.line, *read.error);
        }
        if (read.count == 0) {
            failLineRead(segment.line, ErrorCode::InputPastEndOfFile);
        }
        const char* const begin = buffer_.data();
        // The same line the second time, or the file changed under the check.
        if (findLineBreak(begin, begin + read.count) != begin + read.count) {
            failLineRead(segment.line, ErrorCode::DeviceIoError);
        }
        check(file_->write(std::string_view(begin, read.count)));
        written_ += read.count;
        done += read.count;
    }
}

void CopyWriter::writeOut(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - buffered_) {
        flush();
    }
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
}

void CopyWriter::flush() {
    if (buffered_ == 0) {
        return;
    }
    check(file_->write(std::string_view(buffer_.data(), buffered_)));
    written_ += buffered_;
    buffered_ = 0;
}

void CopyWriter::check(FileError error) const {
    if (error) {
        throw steps_.failure(*error, FailureSource::Copy);
    }
}

void CopyWriter::failLineRead(int line, ErrorCode error) {
    steps_.reach(steps::readLine(line));
    throw steps_.failure(error, FailureSource::DataFile);
}

}  // namespace rozori
