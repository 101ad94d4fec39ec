#include "check/copy_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "check/line_break_search.h"

namespace rozori {
namespace {

constexpr std::string_view copyLineEnd = "\r\n";

}  // namespace

CopyWriter::CopyWriter(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes)
    : file_(std::move(file)),
      steps_(steps),
      // Room for a line end at least, so that one always fits once flushed.
      buffer_(std::max<std::size_t>(sizes.copy, copyLineEnd.size())),
      unfinishedLimit_(sizes.unfinishedRecord) {}

void CopyWriter::take(std::string_view piece, std::uint64_t offset) {
    if (writeFailure_) {
        return;  // The record is only read on; if it turns out whole, the failure counts.
    }
    if (segmentCount_ == 0) {
        const std::size_t staged = stage(piece);
        if (staged == piece.size() || writeFailure_) {
            return;
        }
        piece.remove_prefix(staged);
        offset += staged;
    }
    note(piece, offset);
}

void CopyWriter::endLine() {
    if (!writeFailure_ && (segmentCount_ > 0 || !stageLineEnd())) {
        if (!lineNoted_) {
            note({}, 0);
        }
    }
    lineNoted_ = false;
    ++line_;
}

void CopyWriter::endRecord(InputFile& data) {
    if (writeFailure_) {
        check(writeFailure_);
    }
    for (std::size_t index = 0; index < segmentCount_; ++index) {
        flush();
        copySegment(data, segments_[index]);
        writeOut(copyLineEnd);
    }
    segmentCount_ = 0;
    line_ = 1;
    recordEnd_ = written_ + buffered_;
}

void CopyWriter::dropPartialRecord() {
    // Bytes of whole records that never reached the file are lost, whatever
    // happened to the record after them.
    if (writeFailure_ && failedAt_ < recordEnd_) {
        check(writeFailure_);
    }
    // A failed write may have left part of its bytes on the file.
    const bool fileMayHoldMore = writeFailure_.has_value();
    writeFailure_.reset();
    segmentCount_ = 0;
    lineNoted_ = false;
    line_ = 1;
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
        writeFailure_ = error;
        failedAt_ = written_;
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
