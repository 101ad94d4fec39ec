#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "check/data_file_format.h"

namespace rozori {

// Bytes of the data file, from `offset` on, that the copy still lacks of
// the text of line `line` of a record; CR LF follows them in the copy.
struct LineSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    int line = 0;
};

// Where the lines of the record being read stand in the data file, as far
// as the copy does not hold them yet: at most one span a line, in the order
// of the lines, so never more than seven.
class RecordLines {
  public:
    // Starts the span of `line`; false when the record has seven already.
    bool add(LineSpan span) {
        if (count_ == spans_.size()) {
            return false;
        }
        spans_[count_++] = span;
        return true;
    }

    // Whether line `line` has its span already (it is the last one).
    [[nodiscard]] bool holds(int line) const {
        return count_ > 0 && spans_[count_ - 1].line == line;
    }

    // The last span reaches `length` more bytes on.
    void extendLast(std::uint64_t length) { spans_[count_ - 1].length += length; }

    void clear() { count_ = 0; }

    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::span<const LineSpan> spans() const { return {spans_.data(), count_}; }

    // The line that the data file's byte at `offset` belongs to, in a record
    // whose lines all end with CR LF; the last line for one past them.
    [[nodiscard]] int lineHolding(std::uint64_t offset) const {
        for (const LineSpan& span : spans()) {
            if (offset < span.offset + span.length + crLf.size()) {
                return span.line;
            }
        }
        return linesPerRecord;
    }

  private:
    std::array<LineSpan, linesPerRecord> spans_{};
    std::size_t count_ = 0;
};

}  // namespace rozori
