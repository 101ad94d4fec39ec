#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "check/buffer_sizes.h"
#include "check/byte_buffer.h"
#include "check/run_failure.h"
#include "platform/file_system.h"

namespace rozori {

// What the copy holds: the bytes handed to its file, those still in its
// buffer after them, and how far of all that is whole records. It writes
// only what it is told, reports what came of it, and can cut the copy back
// to its last whole record. The copy's failures are raised as failures of
// the current step, but for those of writes made while a record may still
// break off: such a failure is held back, to count only if the record turns
// out whole or the records before it lost bytes by it.
//
// Always: wholeEnd() <= written() + buffered, and the buffer holds the bytes
// from written() on.
class CopyLedger {
  public:
    CopyLedger(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes);

    // What came of taking bytes of a record that may still break off.
    enum class Taking {
        Taken,   // All of them.
        Full,    // Not all: the buffer, or the bound on an unfinished record, is reached.
        Failed,  // A write failed and is held back; nothing more is taken.
    };

    // Keeps all of `bytes` in the buffer behind what it holds, writing out
    // the whole records before them to make room. Full when they do not fit
    // even then: the buffer then holds nothing of the record.
    Taking keep(std::string_view bytes);

    // Takes as much of `bytes` as may reach the copy before the record is
    // whole: up to the unfinished-record bound past wholeEnd(). `taken` says
    // how much, when not all.
    Taking stage(std::string_view bytes, std::size_t& taken);
    // CR LF, or none of it.
    Taking stageLineEnd();

    // Appends bytes of a whole record; failures are raised.
    void append(std::string_view bytes);
    void flush();
    // Appends `length` bytes of the data file from `offset` on inside the
    // system, where it will, after what the buffer holds; counts what arrived.
    [[nodiscard]] KernelCopyResult appendFromData(std::uint64_t offset, std::uint64_t length);
    // Appends `length` bytes that `read` puts into the buffer, a part at a
    // time, and writes each part straight to the file: read(room, done)
    // fills the front of `room` with the bytes from `done` on and says how
    // many, at least one; it raises its own failures.
    template <class Read>
    void appendByReading(std::uint64_t length, Read read);

    // Everything taken so far is whole records.
    void recordIsWhole() { wholeEnd_ = written_ + buffered_; }
    [[nodiscard]] std::uint64_t wholeEnd() const { return wholeEnd_; }
    [[nodiscard]] std::uint64_t written() const { return written_; }

    // The record that a held-back failure hit is whole: raises it.
    void raiseHeldFailure() const;
    // Drops everything after the last whole record, from the buffer or from
    // the file; raises a held-back failure that cost a whole record bytes.
    void dropPartialRecord();
    // Writes out the buffer and puts the copy on disk under its name.
    void complete();

  private:
    // A write that failed while a record could still break off, and how
    // much of the copy was on the file when it did.
    struct HeldFailure {
        ErrorCode error;
        std::uint64_t copySize;
    };

    Taking makeRoom();
    bool writeAhead(std::string_view bytes);
    bool writeOutFront(std::size_t count);
    void writeDirect(std::string_view bytes);
    void cutTo(std::uint64_t size);
    void check(FileError error) const;

    std::unique_ptr<CopyFile> file_;
    StepTracker& steps_;
    ByteBuffer buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t unfinishedLimit_;
    std::uint64_t written_ = 0;   // Bytes handed to the file.
    std::uint64_t wholeEnd_ = 0;  // Size of the copy up to its last whole record.
    std::optional<HeldFailure> heldFailure_;
};

template <class Read>
void CopyLedger::appendByReading(std::uint64_t length, Read read) {
    if (length == 0) {
        return;
    }
    flush();
    for (std::uint64_t done = 0; done < length;) {
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length - done));
        const std::size_t count = read(std::span<char>(buffer_.data(), room), done);
        writeDirect(std::string_view(buffer_.data(), count));
        done += count;
    }
}

}  // namespace rozori
