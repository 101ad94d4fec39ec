#include "check/line_reader.h"

#include <algorithm>
#include <span>
#include <utility>

#include "check/line_break_search.h"

namespace rozori {
namespace {

constexpr std::size_t firstReadSize = std::size_t{64} * 1024;

}  // namespace

LineReader::LineReader(std::unique_ptr<InputFile> file, std::size_t bufferSize,
                       WaitNotice* waitNotice)
    : file_(std::move(file)),
      waitNotice_(waitNotice),
      buffer_(bufferSize),
      readSize_(std::min(buffer_.size(), firstReadSize)) {}

bool LineReader::hasMoreData() {
    return skipToData() || readError_.has_value();
}

LineRead LineReader::readLine(LineSink& sink) {
    if (!skipToData()) {
        return readError_ ? LineRead{LineStatus::Failed, readError_}
                          : LineRead{LineStatus::EndOfData, {}};
    }
    for (;;) {
        const char* const start = buffer_.data() + begin_;
        const char* const stop = buffer_.data() + end_;
        const char* const lineBreak = findLineBreak(start, stop);
        if (lineBreak != start) {
            sink.take(std::string_view(start, static_cast<std::size_t>(lineBreak - start)),
                      bufferOffset_ + begin_);
        }
        begin_ = static_cast<std::size_t>(lineBreak - buffer_.data());
        if (lineBreak != stop) {
            if (*lineBreak == endOfFileMark) {
                endData();
                return {LineStatus::Complete, {}};
            }
            ++begin_;
            const bool endedByCrLf = *lineBreak == carriageReturn && followedByLineFeed();
            return {LineStatus::Complete, {}, endedByCrLf};
        }
        if (!refill()) {
            // The end of the file also ends a last line that has no line break.
            return readError_ ? LineRead{LineStatus::Failed, readError_}
                              : LineRead{LineStatus::Complete, {}};
        }
    }
}

// Whether the byte after a CR is an LF, which then belongs to the CR's line.
// A CR that ends the buffer is settled by the next read, the one that the
// next line needs anyway; a read that fails there is that line's failure.
bool LineReader::followedByLineFeed() {
    if (begin_ == end_ && !refill()) {
        return false;
    }
    if (buffer_[begin_] != lineFeed) {
        return false;
    }
    ++begin_;
    return true;
}

bool LineReader::refill() {
    bufferOffset_ += end_;
    begin_ = 0;
    end_ = 0;
    if (endOfData_ || readError_) {
        return false;
    }
    if (waitNotice_ != nullptr) {
        waitNotice_->beforeWaiting();
    }
    const ReadResult result = file_->read(std::span<char>(buffer_.data(), readSize_));
    if (result.error) {
        readError_ = result.error;
        return false;
    }
    if (result.count == 0) {
        endOfData_ = true;
        return false;
    }
    end_ = result.count;
    if (end_ == readSize_) {
        readSize_ = std::min(buffer_.size(), readSize_ * 2);
    }
    return true;
}

// True when a byte of data follows, short of the end mark.
bool LineReader::skipToData() {
    if (begin_ == end_ && !refill()) {
        return false;
    }
    if (buffer_[begin_] == endOfFileMark) {
        endData();
        return false;
    }
    return true;
}

void LineReader::endData() {
    endOfData_ = true;
    begin_ = 0;
    end_ = 0;
}

}  // namespace rozori
