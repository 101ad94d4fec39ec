#include "check/copy_ledger.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "check/data_file_format.h"

namespace rozori {

CopyLedger::CopyLedger(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes)
    : file_(std::move(file)),
      steps_(steps),
      // Room for a line end at least, so that one always fits once flushed.
      buffer_(std::max<std::size_t>(sizes.copy, crLf.size())),
      unfinishedLimit_(sizes.unfinishedRecord) {}

CopyLedger::Taking CopyLedger::keep(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - buffered_) {
        const auto whole = static_cast<std::size_t>(wholeEnd_ - written_);
        if (whole > 0 && !writeOutFront(whole)) {
            return Taking::Failed;
        }
        if (bytes.size() > buffer_.size() - buffered_) {
            buffered_ = 0;
            return Taking::Full;
        }
    }
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return Taking::Taken;
}

CopyLedger::Taking CopyLedger::stage(std::string_view bytes, std::size_t& taken) {
    taken = 0;
    while (taken < bytes.size()) {
        const std::string_view rest = bytes.substr(taken);
        const std::uint64_t allowedEnd = wholeEnd_ + unfinishedLimit_;
        // A piece as large as the buffer gains nothing from a copy into it.
        if (buffered_ == 0 && rest.size() >= buffer_.size() && written_ < allowedEnd) {
            const auto direct = static_cast<std::size_t>(
                std::min<std::uint64_t>(rest.size(), allowedEnd - written_));
            if (!writeAhead(rest.substr(0, direct))) {
                return Taking::Failed;
            }
            taken += direct;
            continue;
        }
        const std::size_t room = buffer_.size() - buffered_;
        if (room == 0) {
            if (const Taking made = makeRoom(); made != Taking::Taken) {
                return made;
            }
            continue;
        }
        const std::size_t count = std::min(room, rest.size());
        std::memcpy(buffer_.data() + buffered_, rest.data(), count);
        buffered_ += count;
        taken += count;
    }
    return Taking::Taken;
}

CopyLedger::Taking CopyLedger::stageLineEnd() {
    if (buffer_.size() - buffered_ < crLf.size()) {
        if (const Taking made = makeRoom(); made != Taking::Taken) {
            return made;
        }
        if (buffer_.size() - buffered_ < crLf.size()) {
            return Taking::Full;
        }
    }
    std::memcpy(buffer_.data() + buffered_, crLf.data(), crLf.size());
    buffered_ += crLf.size();
    return Taking::Taken;
}

void CopyLedger::append(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - buffered_) {
        flush();
    }
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
}

void CopyLedger::flush() {
    if (buffered_ == 0) {
        return;
    }
    check(file_->write(std::string_view(buffer_.data(), buffered_)));
    written_ += buffered_;
    buffered_ = 0;
}

KernelCopyResult CopyLedger::appendFromData(std::uint64_t offset, std::uint64_t length) {
    flush();
    const KernelCopyResult copied = file_->copyFromData(offset, length);
    written_ += copied.count;
    return copied;
}

void CopyLedger::writeDirect(std::string_view bytes) {
    check(file_->write(bytes));
    written_ += bytes.size();
}

void CopyLedger::cutTo(std::uint64_t size) {
    buffered_ = 0;
    check(file_->truncate(size));
    written_ = size;
}

void CopyLedger::raiseHeldFailure() const {
    if (heldFailure_) {
        check(heldFailure_->error);
    }
}

void CopyLedger::dropPartialRecord() {
    // Bytes of whole records that never reached the file are lost, whatever
    // happened to the record after them.
    if (heldFailure_ && heldFailure_->copySize < wholeEnd_) {
        check(heldFailure_->error);
    }
    // A failed write may have left part of its bytes on the file.
    const bool fileMayHoldMore = heldFailure_.has_value();
    heldFailure_.reset();
    if (wholeEnd_ >= written_ && !fileMayHoldMore) {
        buffered_ = static_cast<std::size_t>(wholeEnd_ - written_);
        return;
    }
    cutTo(wholeEnd_);
}

void CopyLedger::complete() {
    flush();
    check(file_->complete());
}

// Writes out as much of the buffer as may reach the file before the record
// being read is whole. What belongs to whole records goes in a write of its
// own, so that only that write's failure counts whatever becomes of the
// record being read.
CopyLedger::Taking CopyLedger::makeRoom() {
    const std::uint64_t allowedEnd = wholeEnd_ + unfinishedLimit_;
    if (allowedEnd <= written_) {
        return Taking::Full;
    }
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffered_, allowedEnd - written_));
    if (count == 0) {
        return Taking::Full;
    }
    const auto whole = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, wholeEnd_ > written_ ? wholeEnd_ - written_ : 0));
    for (const std::size_t part : {whole, count - whole}) {
        if (part != 0 && !writeOutFront(part)) {
            return Taking::Failed;
        }
    }
    return Taking::Taken;
}

// Writes out the buffer's first `count` bytes while the record being read
// may still break off; after a failure, the buffer holds nothing.
bool CopyLedger::writeOutFront(std::size_t count) {
    if (!writeAhead(std::string_view(buffer_.data(), count))) {
        buffered_ = 0;
        return false;
    }
    buffered_ -= count;
    std::memmove(buffer_.data(), buffer_.data() + count, buffered_);
    return true;
}

// A failure is kept, with how much of the copy was on the file, rather than
// raised.
bool CopyLedger::writeAhead(std::string_view bytes) {
    if (const FileError error = file_->write(bytes)) {
        heldFailure_ = HeldFailure{*error, written_};
        return false;
    }
    written_ += bytes.size();
    return true;
}

void CopyLedger::check(FileError error) const {
    if (error) {
        throw steps_.failure(*error, FailureSource::Copy);
    }
}

}  // namespace rozori
