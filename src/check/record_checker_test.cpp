#include "check/record_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expected_output.h"
#include "fixed_clock.h"
#include "memory_file_system.h"
#include "record_model.h"
#include "recording_console.h"

namespace rozori {
namespace {

using testing::dataLines;

// A usage display the runs never reach.
void noUsage(ConsoleWriter& /*console*/) {}

struct DataCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const DataCase& c, std::ostream* out) {
    *out << c.name;
}

// Lines of many lengths, so that every buffer and bound below falls inside
// some line, on its line end, and between records.
std::string mixedLines(int lineCount, std::string_view lineEnd) {
    std::string text;
    for (int line = 0; line < lineCount; ++line) {
        text += std::string(static_cast<std::size_t>(line * 7 % 23),
                            static_cast<char>('a' + line % 26));
        text += lineEnd;
    }
    return text;
}

class CopyPathTest : public ::testing::TestWithParam<DataCase> {};

// Whatever the buffers and however much of a record may be written before
// it is whole, the run prints and leaves what the format says, and a record
// that breaks off never costs more writing than that bound.
TEST_P(CopyPathTest, CopiesWholeRecordsWhateverTheBuffers) {
    const std::string& bytes = GetParam().bytes;
    const testing::ModelRun model = testing::modelRun(bytes);
    for (const bool kernelCopy : {true, false}) {
        for (const std::size_t read : {1, 3, 7, 65536}) {
            for (const std::size_t copy : {1, 2, 5, 65536}) {
                for (const std::uint64_t unfinished : {0, 1, 4, 100, 8 << 20}) {
                    const BufferSizes sizes{read, copy, unfinished};
                    testing::MemoryFileSystem files;
                    files.files["ZEDEV.DAT"] = bytes;
                    files.faults.kernelCopyRefused = !kernelCopy;
                    testing::RecordingConsole device;
                    ConsoleWriter console(device);
                    StepTracker steps;
                    RecordChecker checker(console, files, steps, sizes);
                    const Invocation invocation{"", "ZEDEV.DAT", "ZEDEV.DAT", true};
                    const testing::FixedClock clock;
                    FailureTrap trap(console, clock, steps, invocation, checker, &noUsage);
                    const Outcome outcome = trap.guard([&] { return checker.run(invocation); });
                    const std::string where = "read " + std::to_string(read) + ", copy " +
                                              std::to_string(copy) + ", unfinished " +
                                              std::to_string(unfinished) +
                                              (kernelCopy ? "" : ", no kernel copy");
                    ASSERT_EQ(outcome, model.outcome) << where;
                    ASSERT_EQ(device.text(), model.output) << where;
                    ASSERT_EQ(files.files["ZEDEV.NEW"], model.copy) << where;
                    ASSERT_LE(files.largestCopy, model.copy.size() + unfinished) << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CopyPathTest,
    ::testing::Values(DataCase{"Empty", ""}, DataCase{"OneRecord", dataLines(7)},
                      DataCase{"TwoRecordsOfMixedLines", mixedLines(14, "\r\n")},
                      DataCase{"LoneLineEnds", mixedLines(7, "\n") + mixedLines(7, "\r")},
                      DataCase{"EmptyLines", std::string(std::size_t{14} * 2, '\n')},
                      DataCase{"SecondRecordBreaksOff", mixedLines(12, "\r\n")},
                      DataCase{"LastLineWithoutLineEnd", mixedLines(14, "\r\n") + "tail"},
                      DataCase{"EndOfFileMarkInALine", mixedLines(10, "\r\n") + "ab\x1a" + "cd"},
                      DataCase{"EleventhRecord", mixedLines(77, "\r\n")},
                      DataCase{"FourthRecordHasALoneLf",
                               mixedLines(24, "\r\n") + "lone\n" + mixedLines(20, "\r\n")},
                      DataCase{"LoneCrEndsAFirstLine", "a\r" + mixedLines(13, "\r\n")},
                      DataCase{"MarkAfterCrLf", mixedLines(14, "\r\n") + "\x1a" + "more\r\n"},
                      DataCase{"TenRecords", mixedLines(70, "\r\n")}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return info.param.name; });

struct BoundCase {
    const char* name;
    std::string bytes;
    // The most the copy holds on the way.
    std::uint64_t largestCopy;
};

void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.name;
}

class UnfinishedRecordBoundTest : public ::testing::TestWithParam<BoundCase> {};

// With the tool's own buffers and bound, a record whose lines are written
// while they are read is written ahead up to 8 MiB past the whole records,
// and no further: the rest only has its place noted until the record is
// whole, or cut away with what was written of it.
TEST_P(UnfinishedRecordBoundTest, WritesARecordAheadUpToTheBound) {
    const BoundCase& c = GetParam();
    const testing::ModelRun model = testing::modelRun(c.bytes);
    testing::MemoryFileSystem files;
    files.files["ZEDEV.DAT"] = c.bytes;
    testing::RecordingConsole device;
    ConsoleWriter console(device);
    StepTracker steps;
    RecordChecker checker(console, files, steps);
    const Invocation invocation{"", "ZEDEV.DAT", "ZEDEV.DAT", true};
    const testing::FixedClock clock;
    FailureTrap trap(console, clock, steps, invocation, checker, &noUsage);

    EXPECT_EQ(trap.guard([&] { return checker.run(invocation); }), model.outcome);
    EXPECT_EQ(device.text(), model.output);
    EXPECT_TRUE(files.files["ZEDEV.NEW"] == model.copy);
    EXPECT_EQ(files.largestCopy, c.largestCopy);
}

constexpr std::uint64_t bound = BufferSizes{}.unfinishedRecord;
const std::string aLines = mixedLines(7, "\n");
const std::string nineMebibytes(std::size_t{9} << 20, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, UnfinishedRecordBoundTest,
    ::testing::Values(
        BoundCase{"RecordThatBreaksOff", aLines + nineMebibytes,
                  testing::modelRun(aLines).copy.size() + bound},
        BoundCase{
            "RecordThatTurnsOutWhole", aLines + nineMebibytes + "\n" + mixedLines(6, "\n"),
            testing::modelRun(aLines + nineMebibytes + "\n" + mixedLines(6, "\n")).copy.size()}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// The console holds the dots back, but never while the data file is read:
// each read, which may wait, finds every dot before it shown.
TEST(ProgressTest, DotsAreShownBeforeEachReadOfTheDataFile) {
    for (const bool kernelCopy : {true, false}) {
        testing::MemoryFileSystem files;
        files.files["ZEDEV.DAT"] = dataLines(14, "\n");
        files.faults.kernelCopyRefused = !kernelCopy;
        files.readChunk = 20;
        testing::RecordingConsole device;
        ConsoleWriter console(device);
        std::vector<bool> allShown;
        files.beforeEachRead = [&] { allShown.push_back(device.shown() == device.text()); };
        StepTracker steps;
        RecordChecker checker(console, files, steps,
                              {.read = 64, .copy = 8, .unfinishedRecord = 0});
        (void)checker.run({"", "ZEDEV.DAT", "ZEDEV.DAT", true});
        EXPECT_GT(allShown.size(), 7U);
        EXPECT_EQ(std::count(allShown.begin(), allShown.end(), false), 0);
    }
}

struct InPlaceCase {
    const char* name;
    std::string bytes;
    // Of the copy's bytes, how many the system copies at the data file's own
    // offsets; the rest is written by the tool.
    std::uint64_t copiedInPlace;
};

void PrintTo(const InPlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class InPlaceCopyTest : public ::testing::TestWithParam<InPlaceCase> {};

std::string linesOf(std::size_t length, int count, std::string_view lineEnd) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += std::string(length, static_cast<char>('a' + line % 26));
        text += lineEnd;
    }
    return text;
}

// While every line has ended with CR LF, a record too long for the buffer is
// copied by the system from the data file's offset, which is the copy's own
// end: in one span, or two where it starts off a block boundary. Nothing of
// it is written before it is whole.
TEST_P(InPlaceCopyTest, CopiesCrLfRecordsAtTheDataFilesOffsets) {
    const InPlaceCase& c = GetParam();
    testing::MemoryFileSystem files;
    files.files["ZEDEV.DAT"] = c.bytes;
    testing::RecordingConsole device;
    ConsoleWriter console(device);
    StepTracker steps;
    RecordChecker checker(console, files, steps, {.read = 4096, .copy = 4096});
    (void)checker.run({"", "ZEDEV.DAT", "ZEDEV.DAT", true});
    const testing::ModelRun model = testing::modelRun(c.bytes);
    EXPECT_EQ(files.files["ZEDEV.NEW"], model.copy);
    std::uint64_t inPlace = 0;
    for (const auto& copy : files.kernelCopies) {
        if (copy.dataOffset == copy.copyOffset) {
            inPlace += copy.length;
        }
    }
    EXPECT_EQ(inPlace, c.copiedInPlace);
    EXPECT_EQ(files.largestCopy, model.copy.size());
}

const std::string longCrLfRecord = linesOf(20000, 7, "\r\n");

INSTANTIATE_TEST_SUITE_P(
    Files, InPlaceCopyTest,
    ::testing::Values(
        InPlaceCase{"LongRecords", longCrLfRecord + longCrLfRecord, 2 * longCrLfRecord.size()},
        // The short record is written; the long one follows it in place.
        InPlaceCase{"ShortThenLong", dataLines(7) + longCrLfRecord, longCrLfRecord.size()},
        // From a lone LF on every line is written as text and CR LF, its
        // text copied by position onto the copy's end: up to the line after
        // the LF, that end is still where the text is in the data file.
        InPlaceCase{"LoneLfInTheFirstRecord",
                    linesOf(20000, 3, "\r\n") + linesOf(20000, 1, "\n") +
                        linesOf(20000, 3, "\r\n") + longCrLfRecord,
                    std::uint64_t{4} * 20000},
        InPlaceCase{"LoneLfInTheSecondRecord",
                    longCrLfRecord + linesOf(20000, 1, "\n") + linesOf(20000, 6, "\r\n"),
                    longCrLfRecord.size() + 20000},
        InPlaceCase{"ShortRecordsOnly", dataLines(70), 0}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return info.param.name; });

class RefusedSystemCopyTest : public ::testing::TestWithParam<DataCase> {};

// Where the system refuses to copy between the two files, it is asked once:
// every later copy, of this record or the next, goes by the tool's reads.
TEST_P(RefusedSystemCopyTest, IsAskedOnceAndCopiedByReadsFromThen) {
    const std::string& bytes = GetParam().bytes;
    testing::MemoryFileSystem files;
    files.files["ZEDEV.DAT"] = bytes;
    files.faults.kernelCopyRefused = true;
    testing::RecordingConsole device;
    ConsoleWriter console(device);
    StepTracker steps;
    RecordChecker checker(console, files, steps,
                          {.read = 4096, .copy = 4096, .unfinishedRecord = 0});
    (void)checker.run({"", "ZEDEV.DAT", "ZEDEV.DAT", true});
    EXPECT_EQ(files.files["ZEDEV.NEW"], testing::modelRun(bytes).copy);
    EXPECT_EQ(files.copyFromDataCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedSystemCopyTest,
                         ::testing::Values(
                             // Refused at the data file's offsets, then line by line.
                             DataCase{"LongCrLfRecords", longCrLfRecord + longCrLfRecord},
                             // Refused for the first line past the bound, then for the others.
                             DataCase{"LongLfRecords", linesOf(20000, 14, "\n")}),
                         [](const ::testing::TestParamInfo<DataCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace rozori
