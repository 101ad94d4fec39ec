#include "front/entry.h"

#include <gtest/gtest.h>

#include <optional>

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

// A run of the whole tool over files in memory, some of whose operations fail.
struct FaultCase {
    const char* name;
    std::string data;  // The content of ZEDEV.DAT.
    FileFaults faults;
    std::string output;
    Outcome outcome;
    std::optional<std::string> copy;  // ZEDEV.NEW after the run; empty if none.
    BufferSizes sizes = {};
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

    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(device.text(), c.output);
    const auto copy = files.files.find("ZEDEV.NEW");
    EXPECT_EQ(copy == files.files.end() ? std::nullopt : std::optional(copy->second), c.copy);
    EXPECT_EQ(files.files["ZEDEV.DAT"], c.data);
}

const std::string oneRecord = dataLines(7);
const std::string twoRecords = dataLines(14);
// A first line longer than the copy's buffer goes to the file while it is read.
const std::string longFirstLine = std::string(std::size_t{300} * 1024, 'x') + "\r\n" + dataLines(6);
// A second record that breaks off at its fourth line, after a long first line.
const std::string longBrokenRecord = oneRecord + std::string(std::size_t{300} * 1024, 'y') +
                                     "\r\n" + "record 2 line 2\r\nrecord 2 line 3\r\n";
// Buffers so small that the second record is copied by position.
constexpr BufferSizes tiny{.read = 16, .copy = 8, .unfinishedRecord = 0};

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        // A read that fails is a damaged file: the copy keeps the records before it.
        FaultCase{"ReadFailsInSecondRecord",
                  twoRecords,
                  {.readFailsAt = oneRecord.size() + 20, .readError = ErrorCode::DeviceIoError},
                  expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord},
        FaultCase{"FirstReadFails",
                  oneRecord,
                  {.readFailsAt = 0},
                  expect.checking() + progress(0, 1) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  ""},
        // The copy's failures are never reported as a verdict on the data file.
        FaultCase{"CopyCannotBeCreated",
                  oneRecord,
                  {.createFails = ErrorCode::PermissionDenied},
                  expect.unrecoverable(70, 10, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeLookedUp",
                  oneRecord,
                  {.lookupFails = ErrorCode::PermissionDenied},
                  expect.unrecoverable(70, 10, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // A write that failed counts once its record is known to be whole.
        FaultCase{"CopyWriteFailsInAWholeRecord",
                  longFirstLine,
                  {.writeFailsAt = 1000},
                  expect.checking() + progress(1) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // Room for the whole records is all a repair needs.
        // The failed write leaves part of it on the file, as a full disk does.
        FaultCase{"CopyWriteFailsInARecordThatBreaksOff",
                  longBrokenRecord,
                  {.writeFailsAt = oneRecord.size() + 1000},
                  expect.checking() + progress(1, 4) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord},
        FaultCase{"WholeRecordsCannotBeWrittenBeforeARecordBreaksOff",
                  longBrokenRecord,
                  {.writeFailsAt = 10},
                  expect.checking() + progress(1, 4) + expect.unrecoverable(61, 1110, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyWriteFailsAtTheEnd",
                  oneRecord,
                  {.writeFailsAt = 10},
                  expect.checking() + progress(1) + expect.unrecoverable(61, 500, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCompletedForValid",
                  oneRecord,
                  {.completeFails = ErrorCode::DeviceIoError},
                  expect.checking() + progress(1) + expect.unrecoverable(57, 500, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCompletedAfterTenRecords",
                  dataLines(71),
                  {.completeFails = ErrorCode::DiskFull},
                  expect.checking() + progress(10) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"CopyCannotBeCompletedAfterAFailedRead",
                  twoRecords,
                  {.readFailsAt = oneRecord.size() + 20, .completeFails = ErrorCode::DiskFull},
                  expect.checking() + progress(1, 2) + expect.unrecoverable(61, 1110, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        FaultCase{"OutOfMemoryWhileReading",
                  twoRecords,
                  {.readFailsAt = oneRecord.size() + 55, .readRunsOutOfMemory = true},
                  expect.checking() + progress(1, 4) + expect.unrecoverable(7, 30, moment),
                  Outcome::Unrecoverable,
                  std::nullopt},
        // What is copied by position must still be the lines that were read.
        FaultCase{"DataCutShortBeforeItsRecordIsCopied",
                  twoRecords,
                  {.cutAfterRead = oneRecord.size() + 20},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        FaultCase{"DataChangedBeforeItsRecordIsCopied",
                  twoRecords,
                  // The second record's third line broken in two.
                  {.lineBreakAfterReadAt = oneRecord.size() + std::size_t{2} * 17 + 4,
                   .kernelCopyRefused = true},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // Copied by the system, the changed bytes would go unseen but for the
        // file's own change.
        FaultCase{"DataRewrittenBeforeTheSystemCopiesIt",
                  twoRecords,
                  {.byteChangedAfterReadAt = oneRecord.size() + std::size_t{2} * 17 + 4},
                  expect.checking() + progress(2) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  oneRecord,
                  tiny},
        // Here the first record already goes by position.
        FaultCase{"PositionedReadFails",
                  twoRecords,
                  {.positionedReadFails = ErrorCode::DeviceIoError},
                  expect.checking() + progress(1) + expect.repaired("ZEDEV.NEW"),
                  Outcome::Repaired,
                  "",
                  tiny},
        FaultCase{"CopyWriteFailsWhileCopyingByPosition",
                  twoRecords,
                  {.writeFailsAt = oneRecord.size() + 10},
                  expect.checking() + progress(2) + expect.unrecoverable(61, 45, moment),
                  Outcome::Unrecoverable,
                  std::nullopt,
                  tiny}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori
