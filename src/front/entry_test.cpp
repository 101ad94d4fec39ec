#include "front/entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected_output.h"
#include "fixed_clock.h"
#include "memory_file_system.h"
#include "recording_console.h"

namespace rozori {
namespace {

using testing::dataLines;
using testing::FileFaults;
using testing::progress;

// A moment whose every field has a leading zero to show.
const LocalDateTime sevenPast = {2027, 1, 2, 7, 5, 9};

const testing::Expected expect;
const std::string moment = "07:05:09 on 01-02-2027";

struct MissingCase {
    const char* name;
    const char* commandTail;
    std::string output;
};

void PrintTo(const MissingCase& c, std::ostream* out) {
    *out << c.name;
}

class MissingDataFileTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingDataFileTest, IsNotFoundAndCreatesNothing) {
    testing::MemoryFileSystem files;
    testing::RecordingConsole device(testing::RecordingConsole::Colors::Shown);
    ConsoleWriter console(device);
    const testing::FixedClock clock(sevenPast);

    EXPECT_EQ(runTool(GetParam().commandTail, {console, clock, files}), Outcome::NotFound);
    EXPECT_EQ(device.text(), GetParam().output);
    EXPECT_EQ(files.copiesCreated, 0);
}

// Both in the console's own colour: no colour is set before them.
INSTANTIATE_TEST_SUITE_P(
    Displays, MissingDataFileTest,
    ::testing::Values(MissingCase{"NamedFileGivesTheNotFoundLine", " c:\\data\\zedev.dat ",
                                  "Input file not found: C:\\DATA\\ZEDEV.DAT!!\n"},
                      MissingCase{"DefaultFileGivesTheUsageDisplayInstead", "", expect.usage()}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

// A run of the whole tool over files in memory, some of whose operations
// fail. Every fault a row sets is met (the file system checks that as it
// goes); `failedCalls` are the calls it was met in.
struct FaultCase {
    const char* name;
    std::string data;  // The content of ZEDEV.DAT.
    FileFaults faults;
    std::vector<std::string> failedCalls;
    std::string output;
    Outcome outcome;
    std::optional<std::string> copy;  // ZEDEV.NEW after the run; empty if none.
    BufferSizes sizes = {};
    // The most the copy held on its way, where the row is about that.
    std::optional<std::uint64_t> largestCopy;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, EndsWithTheOutcomeThatNamesTheFailure) {
    const FaultCase& c = GetParam();
    testing::MemoryFileSystem files;
    files.files["ZEDEV.DAT"] = c.data;
    files.faults = c.faults;
    files.readChunk = 4096;
    testing::RecordingConsole device;
    ConsoleWriter console(device);
    const testing::FixedClock clock(sevenPast);

    const Outcome outcome = runTool("", {console, clock, files, c.sizes});

    EXPECT_EQ(files.failedCalls, c.failedCalls);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(device.text(), c.output);
    const auto copy = files.files.find("ZEDEV.NEW");
    EXPECT_EQ(copy == files.files.end() ? std::nullopt : std::optional(copy->second), c.copy);
    EXPECT_EQ(files.files["ZEDEV.DAT"], c.data);
    if (c.largestCopy) {
        EXPECT_EQ(files.largestCopy, *c.largestCopy);
    }
}

const std::string oneRecord = dataLines(7);
const std::string twoRecords = dataLines(14);
// A first line longer than the copy's buffer: nothing of the record is
// written before it is whole.
const std::string longFirstLine = std::string(std::size_t{300} * 1024, 'x') + "\r\n" + dataLines(6);
// A second record that breaks off at its fourth line, after a long first line.
const std::string longBrokenRecord = oneRecord + std::string(std::size_t{300} * 1024, 'y') +
                                     "\r\n" + "record 2 line 2\r\nrecord 2 line 3\r\n";
// The same record, whole.
const std::string longWholeRecord =
    oneRecord + std::string(std::size_t{300} * 1024, 'y') + "\r\n" + dataLines(6);
// A second record that breaks off at its fourth line, and whose first line
// ends with a lone LF: from there on it is written while it is read.
const std::string streamedBrokenRecord = oneRecord + "record 2 line 1\n" +
                                         std::string(std::size_t{300} * 1024, 'y') + "\n" +
                                         "record 2 line 3\n";
// `count` lines of `length` times `byte`, each ended by `lineEnd`.
std::string sameLines(int count, std::size_t length, char byte, std::string_view lineEnd) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += std::string(length, byte);
        text += lineEnd;
    }
    return text;
}

// Records whose lines end with a lone LF, so that each is written while it
// is read: seven lines of "a", 21 bytes in the copy; seven of 300,000 bytes;
// a record that breaks off at its third line, after 100,000 bytes; and one
// of a ten-byte line, then six of a hundred.
const std::string shortLfRecord = sameLines(7, 1, 'a', "\n");
const std::string shortLfCopy = sameLines(7, 1, 'a', "\r\n");
const std::string longLfRecord = sameLines(7, 300'000, 'b', "\n");
const std::string lfBrokenRecord = sameLines(1, 100'000, 'c', "\n") + "c\n";
const std::string lineEndRecord = sameLines(1, 10, 'd', "\n") + sameLines(6, 100, 'd', "\n");
// Lines of 1,000 bytes: the second record of this file crosses the first
// block boundary, so the system copies it in two parts.
const std::string recordAcrossABlock = oneRecord + sameLines(7, 1000, 'z', "\r\n");
constexpr BufferSizes blockSized{.read = 4096, .copy = 4096};
// Buffers so small that the second record is copied by position.
constexpr BufferSizes tiny{.read = 16, .copy = 8, .unfinishedRecord = 0};
// Where the second record's third line stands in twoRecords.
constexpr std::size_t secondRecordThirdLine = std::size_t{7 + 2} * 17 + 4;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        // A read that fails is a damaged file: the copy keeps the records before it.
        FaultCase{"ReadFailsInSecondRecord",
                  twoRecords,
                  {.readFailsAt = oneRecord.size() + 20, .readError = ErrorCode::DeviceIoError},
                  {"read"},
                  expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord},
        FaultCase{"FirstReadFails",
                  oneRecord,
                  {.readFailsAt = 0},
                  {"read"},
                  expect.checking() + progress(0, 1) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  ""},
        // The copy's failures are never reported as a verdict on the data file.
        FaultCase{"CopyCannotBeCreated",
                  oneRecord,
                  {.createFails = ErrorCode::PermissionDenied},
                  {"createCopy"},
                  expect.unrecoverable(70, 10, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // A data file that is there but cannot be opened is not "not found".
        FaultCase{"DataFileCannotBeOpened",
                  oneRecord,
                  {.openFails = ErrorCode::TooManyFiles},
                  {"openDataFile"},
                  expect.unrecoverable(67, 10, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // A write that failed counts once its record is known to be whole.
        // Here the system's copy fails first, then the tool's own write.
        FaultCase{"CopyWriteFailsInAWholeRecord",
                  longFirstLine,
                  {.writeFailsAt = 1000},
                  {"copyFromData", "write"},
                  expect.checking() + progress(1) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // Held back from the second record's fourth line, where the write
        // failed, to its end: then it counts.
        FaultCase{"CopyWriteFailsAheadOfARecordThatTurnsOutWhole",
                  shortLfRecord + longLfRecord,
                  {.writeFailsAt = 1'044'480},
                  {"write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // Room for the whole records is all a repair needs. The failed write
        // leaves part of it on the file, as a full disk does: that part is
        // cut away again.
        FaultCase{"CopyWriteFailsInARecordThatBreaksOff",
                  streamedBrokenRecord,
                  {.writeFailsAt = oneRecord.size() + 1000},
                  {"write"},
                  expect.checking() + progress(1, 4) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  {},
                  oneRecord.size() + 1000},
        // The write that fails is the first one past the whole records: they
        // lost nothing by it.
        FaultCase{"CopyWriteFailsRightAfterTheWholeRecords",
                  shortLfRecord + lfBrokenRecord,
                  {.writeFailsAt = shortLfCopy.size()},
                  {"write"},
                  expect.checking() + progress(1, 3) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  shortLfCopy,
                  {},
                  shortLfCopy.size()},
        FaultCase{"WholeRecordsCannotBeWrittenBeforeARecordBreaksOff",
                  longBrokenRecord,
                  {.writeFailsAt = 10},
                  {"write"},
                  expect.checking() + progress(1, 4) + expect.unrecoverable(61, 1110, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"WholeRecordsCannotBeWrittenBeforeALongRecord",
                  longWholeRecord,
                  {.writeFailsAt = 10},
                  {"write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCutBackAfterARecordBreaksOff",
                  shortLfRecord + lfBrokenRecord,
                  {.truncateFails = ErrorCode::DeviceIoError},
                  {"truncate"},
                  expect.checking() + progress(1, 3) + expect.unrecoverable(57, 1110, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyWriteFailsAtTheEnd",
                  oneRecord,
                  {.writeFailsAt = 10},
                  {"write"},
                  expect.checking() + progress(1) + expect.unrecoverable(61, 500, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCompletedForValid",
                  oneRecord,
                  {.completeFails = ErrorCode::DeviceIoError},
                  {"complete"},
                  expect.checking() + progress(1) + expect.unrecoverable(57, 500, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCompletedAfterTenRecords",
                  dataLines(71),
                  {.completeFails = ErrorCode::DiskFull},
                  {"complete"},
                  expect.checking() + progress(10) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCompletedAfterAFailedRead",
                  twoRecords,
                  {.readFailsAt = oneRecord.size() + 20, .completeFails = ErrorCode::DiskFull},
                  {"read", "complete"},
                  expect.checking() + progress(1, 2) + expect.unrecoverable(61, 1110, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"OutOfMemoryWhileReading",
                  twoRecords,
                  {.readFailsAt = oneRecord.size() + 55, .readRunsOutOfMemory = true},
                  {"read"},
                  expect.checking() + progress(1, 4) + expect.unrecoverable(7, 30, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // What is copied by position must still be the lines that were read.
        FaultCase{"DataCutShortBeforeItsRecordIsCopied",
                  twoRecords,
                  {.cutAfterRead = oneRecord.size() + 20},
                  {"copyFromData"},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // Cut inside the first line that is read again: the read by position
        // that finds nothing more is a failed read, not one to make again.
        FaultCase{"DataCutShortBeforeItsLinesAreReadAgain",
                  twoRecords,
                  {.cutAfterRead = oneRecord.size() + 5, .kernelCopyRefused = true},
                  {"readAt"},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        FaultCase{"DataChangedBeforeItsRecordIsCopied",
                  twoRecords,
                  // The second record's first line broken in two: the first
                  // bytes read again hold a line break.
                  {.lineBreakAfterReadAt = oneRecord.size() + 4, .kernelCopyRefused = true},
                  {"readAt"},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // Copied by the system, the changed bytes would go unseen but for the
        // file's own change.
        FaultCase{"DataRewrittenBeforeTheSystemCopiesIt",
                  twoRecords,
                  {.byteChangedAfterReadAt = secondRecordThirdLine},
                  {"copyFromData", "unchangedSinceOpened"},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // The same, a line at a time: lone LF lines past the bound.
        FaultCase{"DataRewrittenBeforeTheSystemCopiesItLineByLine",
                  dataLines(14, "\n"),
                  {.byteChangedAfterReadAt = std::size_t{7 + 2} * 16 + 4},
                  {"unchangedSinceOpened"},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // Read again, a byte changed in place has no line break to betray it.
        FaultCase{"DataRewrittenBeforeItsLinesAreReadAgain",
                  twoRecords,
                  {.byteChangedAfterReadAt = secondRecordThirdLine, .kernelCopyRefused = true},
                  {"unchangedSinceOpened"},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // Here the first record already goes by position.
        FaultCase{"PositionedReadFails",
                  twoRecords,
                  {.positionedReadFails = ErrorCode::DeviceIoError},
                  {"copyFromData", "readAt"},
                  expect.checking() + progress(1) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  "",
                  tiny},
        FaultCase{"CopyWriteFailsWhileCopyingByPosition",
                  twoRecords,
                  {.writeFailsAt = oneRecord.size() + 10},
                  {"copyFromData", "write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  tiny},
        // One write of a line read again fails, and the next would not.
        FaultCase{"CopyWriteFailsOnceWhileCopyingByReading",
                  twoRecords,
                  {.writeFailsAt = oneRecord.size() + 10,
                   .writeFailsOnce = true,
                   .kernelCopyRefused = true},
                  {"write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  tiny},
        // One write fails where the next would go through: nothing more of
        // the record is written, and the failure counts once it is whole.
        // Here it is a write ahead of a record written while it is read...
        FaultCase{"CopyWriteFailsOnceAheadOfARecord",
                  shortLfRecord + longLfRecord,
                  {.writeFailsAt = 1000, .writeFailsOnce = true},
                  {"write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  {.copy = 1000},
                  1000},
        // ...the whole records' write as the next record outgrows the buffer...
        FaultCase{"CopyWriteFailsOnceBeforeALongRecord",
                  longWholeRecord,
                  {.writeFailsAt = 10, .writeFailsOnce = true},
                  {"write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  {},
                  0},
        // ...and the write that makes room for a line end.
        FaultCase{"CopyWriteFailsOnceAtALineEnd",
                  shortLfRecord + lineEndRecord,
                  {.writeFailsAt = shortLfCopy.size(), .writeFailsOnce = true},
                  {"write"},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  {.copy = shortLfCopy.size() + 11},
                  shortLfCopy.size()},
        // The system's copy of a record stops halfway: what it left is cut
        // away and the record copied again by the tool.
        FaultCase{"KernelCopyFailsHalfwayThroughARecord",
                  recordAcrossABlock,
                  {.kernelCopyFailsAt = 5000},
                  {"copyFromData"},
                  expect.checking() + progress(2) + expect.valid("ZEDEV.DAT"),
                  Outcome::Valid,
                  recordAcrossABlock,
                  blockSized},
        FaultCase{"CopyCannotBeCutBackAfterTheKernelCopyFails",
                  recordAcrossABlock,
                  {.kernelCopyFailsAt = 5000, .truncateFails = ErrorCode::DeviceIoError},
                  {"copyFromData", "truncate"},
                  expect.checking() + progress(2) + expect.unrecoverable(57, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  blockSized}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori
