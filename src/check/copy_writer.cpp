#include "check/copy_writer.h"

#include <cstring>
#include <utility>

namespace rozori {

CopyWriter::CopyWriter(std::unique_ptr<CopyFile> file, const StepTracker& steps,
                       std::size_t bufferSize)
    : file_(std::move(file)), steps_(steps), buffer_(bufferSize == 0 ? 1 : bufferSize) {}

void CopyWriter::take(std::string_view piece) {
    if (piece.size() > buffer_.size() - buffered_) {
        flush();
        // A piece as large as the buffer gains nothing from a copy into it.
        if (piece.size() >= buffer_.size()) {
            check(file_->write(piece));
            written_ += piece.size();
            return;
        }
    }
    std::memcpy(buffer_.data() + buffered_, piece.data(), piece.size());
    buffered_ += piece.size();
}

void CopyWriter::endLine() {
    take("\r\n");
}

void CopyWriter::endRecord() {
    recordEnd_ = written_ + buffered_;
}

void CopyWriter::dropPartialRecord() {
    if (recordEnd_ >= written_) {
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

}  // namespace rozori
