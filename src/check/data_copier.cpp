#include "check/data_copier.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "check/data_file_format.h"
#include "check/line_break_search.h"

namespace rozori {

bool DataCopier::copyAtSameOffsets(InputFile& data, std::uint64_t end, const RecordLines& lines) {
    tellBeforeWaiting();
    if (!systemCopies_) {
        return false;
    }
    const std::uint64_t start = copy_.wholeEnd();
    // Up to the first block boundary the blocks cannot be shared.
    const std::uint64_t block = data.blockSize();
    const std::uint64_t blockStart = std::min(end, (start + block - 1) / block * block);
    if (copyRange(start, blockStart, lines) && copyRange(blockStart, end, lines)) {
        // One look for all of the record.
        if (!data.unchangedSinceOpened()) {
            failLineRead(1, ErrorCode::DeviceIoError);
        }
        return true;
    }
    copy_.dropPartialRecord();
    return false;
}

void DataCopier::copyLines(InputFile& data, const RecordLines& lines) {
    if (lines.empty()) {
        return;
    }
    tellBeforeWaiting();
    for (const LineSpan& span : lines.spans()) {
        copy_.flush();
        copySpan(data, span);
        copy_.append(crLf);
    }
}

// False when the system refused or failed; the caller then copies otherwise.
bool DataCopier::copyRange(std::uint64_t from, std::uint64_t to, const RecordLines& lines) {
    if (from == to) {
        return true;
    }
    const KernelCopyResult copied = copy_.appendFromData(from, to - from);
    if (copied.refused || copied.error) {
        systemCopies_ = false;
        return false;
    }
    if (copied.count < to - from) {
        failLineRead(lines.lineHolding(from + copied.count), ErrorCode::InputPastEndOfFile);
    }
    return true;
}

void DataCopier::copySpan(InputFile& data, const LineSpan& span) {
    std::uint64_t done = 0;
    if (systemCopies_ && span.length > 0) {
        const KernelCopyResult copied = copy_.appendFromData(span.offset, span.length);
        done = copied.count;
        const bool copiedAll = !copied.refused && !copied.error;
        if (copiedAll && done < span.length) {
            failLineRead(span.line, ErrorCode::InputPastEndOfFile);
        }
        // Refused, or failed: the tool's own reads and writes go on from
        // there, and tell which of the two files failed.
        systemCopies_ = copiedAll;
    }
    copyByReading(data, span, done);
    if (span.length > 0 && !data.unchangedSinceOpened()) {
        failLineRead(span.line, ErrorCode::DeviceIoError);
    }
}

void DataCopier::copyByReading(InputFile& data, const LineSpan& span, std::uint64_t done) {
    copy_.appendByReading(span.length - done, [&](std::span<char> room, std::uint64_t part) {
        const ReadResult read = data.readAt(span.offset + done + part, room);
        if (read.error) {
            failLineRead(span.line, *read.error);
        }
        if (read.count == 0) {
            failLineRead(span.line, ErrorCode::InputPastEndOfFile);
        }
        const char* const begin = room.data();
        // The same line the second time, or the file changed under the check.
        if (findLineBreak(begin, begin + read.count) != begin + read.count) {
            failLineRead(span.line, ErrorCode::DeviceIoError);
        }
        return read.count;
    });
}

void DataCopier::tellBeforeWaiting() {
    if (waitNotice_ != nullptr) {
        waitNotice_->beforeWaiting();
    }
}

void DataCopier::failLineRead(int line, ErrorCode error) {
    // The failure is raised for the current step, so that step must first become the reading of
    // this line.
    steps_.reach(steps::readLine(line));
    throw steps_.failure(error, FailureSource::DataFile);
}

}  // namespace rozori
