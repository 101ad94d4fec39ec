#include "check/line_reader.h"

#include <utility>

#include "check/line_break_search.h"

namespace rozori {

LineReader::LineReader(std::unique_ptr<InputFile> file, std::size_t bufferSize)
    : file_(std::move(file)), buffer_(bufferSize) {}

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
            } else {
                ++begin_;
                skipLineFeed_ = *lineBreak == carriageReturn;
            }
            return {LineStatus::Complete, {}};
        }
        if (!refill()) {
            // The end of the file also ends a last line that has no line break.
            return readError_ ? LineRead{LineStatus::Failed, readError_}
                              : LineRead{LineStatus::Complete, {}};
        }
    }
}

bool LineReader::refill() {
    bufferOffset_ += end_;
    begin_ = 0;
    end_ = 0;
    if (endOfData_ || readError_) {
        return false;
    }
    const ReadResult result = file_->read(buffer_);
    if (result.error) {
        readError_ = result.error;
        return false;
    }
    if (result.count == 0) {
        endOfData_ = true;
        return false;
    }
    end_ = result.count;
    return true;
}

// Moves past the LF of a CR LF pair; true when a byte of data follows.
bool LineReader::skipToData() {
    for (;;) {
        if (begin_ == end_ && !refill()) {
            return false;
        }
        if (skipLineFeed_) {
            skipLineFeed_ = false;
            if (buffer_[begin_] == lineFeed) {
                ++begin_;
                continue;
            }
        }
        if (buffer_[begin_] == endOfFileMark) {
            endData();
            return false;
        }
        return true;
    }
}

void LineReader::endData() {
    endOfData_ = true;
    begin_ = 0;
    end_ = 0;
}

}  // namespace rozori
