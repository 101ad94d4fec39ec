// The modes a record is taken in, and what holds in each. "Whole" is what
// the copy holds up to its last whole record (CopyLedger::wholeEnd()).
//
// | mode     | taken while                | the record's bytes        | at its seventh line       |
// |----------|----------------------------|---------------------------|---------------------------|
// | Held     | every line so far ended    | in the buffer, behind the | nothing: they stay in the |
// |          | with CR LF, and the record | whole records not written | buffer                    |
// |          | fits the buffer            |                           |                           |
// |----------|----------------------------|---------------------------|---------------------------|
// | Measured | as Held, but the record    | nowhere: the buffer is    | copied by the system at   |
// |          | outgrew the buffer; the    | empty; only their places  | the data file's own       |
// |          | file ends at whole         | are kept (RecordLines)    | offsets; where it         |
// |          |                            |                           | refuses, line by line as  |
// |          |                            |                           | Noted                     |
// |----------|----------------------------|---------------------------|---------------------------|
// | Streamed | a line ended otherwise, in | in the buffer and the     | nothing                   |
// |          | this record or before:     | file up to the bound past |                           |
// |          | each line is its text and  | whole                     |                           |
// |          | CR LF                      |                           |                           |
// |----------|----------------------------|---------------------------|---------------------------|
// | Noted    | Streamed past the bound,   | up to the bound written,  | each line's span copied,  |
// |          | or Measured when a line    | the rest only placed      | then CR LF                |
// |          | ends otherwise             |                           |                           |
// |----------|----------------------------|---------------------------|---------------------------|
// | ReadOn   | a write failed             | read, nothing kept        | the held-back failure is  |
// |          |                            |                           | raised                    |
// |----------|----------------------------|---------------------------|---------------------------|
//
// Each record begins Held while the copy is the data file's start, and
// Streamed from the first line that ended otherwise on. A record that
// breaks off is cut away (dropPartialRecord()) whatever its mode, so it
// costs at most the bound in writing. Only moveOn() changes the mode.

#include "check/copy_writer.h"

#include <utility>

#include "check/data_file_format.h"

namespace rozori {

CopyWriter::CopyWriter(std::unique_ptr<CopyFile> file, StepTracker& steps, const BufferSizes& sizes,
                       WaitNotice* waitNotice)
    : steps_(steps), copy_(std::move(file), steps, sizes), copier_(copy_, steps, waitNotice) {}

void CopyWriter::take(std::string_view piece, std::uint64_t offset) {
    switch (mode_) {
        case Mode::Held:
        case Mode::Measured:
            mirror(piece);
            return;
        case Mode::Streamed: {
            std::size_t taken = 0;
            if (moveOnAfter(copy_.stage(piece, taken), Event::ReachedBound) ==
                CopyLedger::Taking::Full) {
                note(piece.substr(taken), offset + taken);
            }
            return;
        }
        case Mode::Noted:
            note(piece, offset);
            return;
        case Mode::ReadOn:
            return;
    }
}

void CopyWriter::endLine(bool endedByCrLf) {
    if (mode_ == Mode::Held || mode_ == Mode::Measured) {
        // Kept in Held too, for the moment the record outgrows the buffer.
        if (!lines_.add({lineStart_, dataPosition_ - lineStart_, line_})) {
            throw steps_.failure(ErrorCode::InternalError, FailureSource::Run);
        }
        if (endedByCrLf) {
            mirror(crLf);
            lineStart_ = dataPosition_;
            ++line_;
            return;
        }
        moveOn(Event::LineEndedOtherwise);
    }
    endWrittenLine();
    ++line_;
}

void CopyWriter::endRecord(InputFile& data) {
    copy_.raiseHeldFailure();
    if (mode_ == Mode::Measured && copier_.copyAtSameOffsets(data, dataPosition_, lines_)) {
        lines_.clear();
    }
    if (mode_ == Mode::Measured || mode_ == Mode::Noted) {
        copier_.copyLines(data, lines_);
    }
    lines_.clear();
    line_ = 1;
    copy_.recordIsWhole();
    moveOn(Event::RecordBegins);
}

void CopyWriter::dropPartialRecord() {
    copy_.dropPartialRecord();
}

void CopyWriter::complete() {
    copy_.complete();
}

void CopyWriter::moveOn(Event event) {
    switch (event) {
        case Event::RecordBegins:
            mode_ = copyIsDataPrefix_ ? Mode::Held : Mode::Streamed;
            return;
        case Event::OutgrewBuffer:
            mode_ = Mode::Measured;
            return;
        case Event::ReachedBound:
            mode_ = Mode::Noted;
            return;
        case Event::WriteFailed:
            mode_ = Mode::ReadOn;
            return;
        case Event::LineEndedOtherwise:
            copyIsDataPrefix_ = false;
            if (mode_ == Mode::Held) {
                // The buffer holds the record as the copy has it.
                lines_.clear();
                mode_ = Mode::Streamed;
            } else {
                // Measured: the lines so far have their spans.
                mode_ = Mode::Noted;
            }
            return;
    }
}

// Bytes that the copy has as the data file has them, at the same offset.
void CopyWriter::mirror(std::string_view bytes) {
    dataPosition_ += bytes.size();
    if (mode_ != Mode::Held) {
        return;
    }
    moveOnAfter(copy_.keep(bytes), Event::OutgrewBuffer);
}

// What the ledger could not take moves the mode on: a full buffer or bound
// as `whenFull` says, a failed write to ReadOn. The ledger's answer comes
// back for the caller to act on.
CopyLedger::Taking CopyWriter::moveOnAfter(CopyLedger::Taking taking, Event whenFull) {
    switch (taking) {
        case CopyLedger::Taking::Taken:
            break;
        case CopyLedger::Taking::Full:
            moveOn(whenFull);
            break;
        case CopyLedger::Taking::Failed:
            moveOn(Event::WriteFailed);
            break;
    }
    return taking;
}

// Remembers where in the data file the rest of the current line is.
void CopyWriter::note(std::string_view piece, std::uint64_t offset) {
    if (lines_.holds(line_)) {
        lines_.extendLast(piece.size());
        return;
    }
    if (!lines_.add({offset, piece.size(), line_})) {
        throw steps_.failure(ErrorCode::InternalError, FailureSource::Run);
    }
}

// The line end that the copy writes itself, CR LF in place of the data
// file's; past the bound, it comes with the noted rest of the line.
void CopyWriter::endWrittenLine() {
    switch (mode_) {
        case Mode::Streamed:
            if (moveOnAfter(copy_.stageLineEnd(), Event::ReachedBound) ==
                CopyLedger::Taking::Full) {
                noteLineEnd();
            }
            return;
        case Mode::Noted:
            noteLineEnd();
            return;
        case Mode::Held:
        case Mode::Measured:
        case Mode::ReadOn:
            return;
    }
}

// A line whose text the copy holds, or that has none, still needs its CR LF
// at the record's end: an empty span stands for it.
void CopyWriter::noteLineEnd() {
    if (!lines_.holds(line_)) {
        note({}, 0);
    }
}

}  // namespace rozori
