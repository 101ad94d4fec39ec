#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "check/buffer_sizes.h"
#include "check/byte_buffer.h"
#include "check/wait_notice.h"
#include "platform/file_system.h"

namespace rozori {

// Takes a line's bytes as the reader finds them, in one or more pieces,
// each with its position in the data file.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void take(std::string_view piece, std::uint64_t offset) = 0;
};

enum class LineStatus {
    Complete,   // A whole line, ended by a line break or by the end of the data.
    EndOfData,  // No byte was left for this line.
    Failed,     // The file could not be read.
};

struct LineRead {
    LineStatus status = LineStatus::Complete;
    FileError error;  // Set when Failed, and only then.
    // A Complete line ended by CR LF, so that the copy holds its bytes as
    // they are; false for a lone CR or LF, the end mark or the file's end.
    bool endedByCrLf = false;
};

// Splits a data file into lines without ever holding a whole line: each
// piece goes to the sink straight from the read buffer. CR LF, a lone LF and
// a lone CR each end a line; the end-of-file mark ends the data.
class LineReader {
  public:
    // `waitNotice`, when given, is told before every read of the file.
    explicit LineReader(std::unique_ptr<InputFile> file,
                        std::size_t bufferSize = BufferSizes{}.read,
                        WaitNotice* waitNotice = nullptr);

    // The file read, for positioned reads of lines already read.
    [[nodiscard]] InputFile& file() { return *file_; }

    // Whether a line can still be read. A read error counts as data, so that
    // it is reported by the line read that needed the bytes.
    [[nodiscard]] bool hasMoreData();

    LineRead readLine(LineSink& sink);

  private:
    bool refill();
    bool followedByLineFeed();
    bool skipToData();
    void endData();

    std::unique_ptr<InputFile> file_;
    WaitNotice* waitNotice_;
    ByteBuffer buffer_;
    // How much the next read asks for: the first reads are short, so that a
    // file whose records all stand near its start is read no further than
    // that, and the buffer's pages no further than that touched; each read
    // after a full one asks for twice as much, up to the buffer's size.
    std::size_t readSize_;
    std::uint64_t bufferOffset_ = 0;  // Where in the file the buffer's first byte is.
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool endOfData_ = false;
    FileError readError_;
};

}  // namespace rozori
