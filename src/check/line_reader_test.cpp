#include "check/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_file_system.h"

namespace rozori {
namespace {

using rozori::testing::MemoryFileSystem;

// Joins the pieces of one line. With a buffer of two bytes, "one" arrives as "on" and then "e".
// Each piece points into the read buffer, which the next read overwrites, so the bytes are copied
// at once.
class CollectedLine : public LineSink {
  public:
    void take(std::string_view piece, std::uint64_t /*offset*/) override { text += piece; }
    std::string text;
};

// Reads every line the reader finds, until it says the data has ended.
std::vector<std::string> readAllLines(const std::string& bytes, std::size_t bufferSize) {
    MemoryFileSystem files;
    files.files["data"] = bytes;
    LineReader reader(files.openDataFile("data").take(), bufferSize);
    std::vector<std::string> lines;
    while (reader.hasMoreData()) {
        CollectedLine line;
        EXPECT_EQ(reader.readLine(line).status, LineStatus::Complete);
        lines.push_back(line.text);
    }
    CollectedLine after;
    EXPECT_EQ(reader.readLine(after).status, LineStatus::EndOfData);
    return lines;
}

struct SplitCase {
    // Also the test's name through the lambda at the end of the table, so it must be unique and
    // made of letters, digits or underscores.
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class LineSplitTest : public ::testing::TestWithParam<SplitCase> {};

// Buffers of one, two and three bytes put every line break, and every CR LF
// pair, across a read boundary at some point.
TEST_P(LineSplitTest, SplitsTheSameWhateverTheBufferSize) {
    for (const std::size_t bufferSize : {1, 2, 3, 5, 4096}) {
        EXPECT_EQ(readAllLines(GetParam().bytes, bufferSize), GetParam().lines)
            << "buffer of " << bufferSize;
    }
}

// Builds strings that hold a zero byte, at which a string made from a plain literal would stop.
// The values are int because 0xff does not fit a signed char without a cast.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) {
        text += static_cast<char>(value);
    }
    return text;
}

// Only CR followed by LF is a pair. "a\n\rb" therefore has an empty line between its two breaks,
// and in "a\r\r\nb" the first CR ends "a" while the second joins the LF to end an empty line. An
// end mark after text completes that line; one at the start of a line adds none.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LineSplitTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
        SplitCase{"LoneLf", "one\ntwo\n", {"one", "two"}},
        SplitCase{"LoneCr", "one\rtwo\r", {"one", "two"}},
        SplitCase{"NoFinalLineEnd", "one\r\ntwo", {"one", "two"}},
        SplitCase{"EmptyLines", "\r\n\r\n", {"", ""}},
        SplitCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"LfThenCr", "a\n\rb", {"a", "", "b"}},
        SplitCase{"LfCrIsTwoBreaks", "a\n\r", {"a", ""}},
        SplitCase{"MarkEndsTheData", "one\r\ntwo\x1a three\r\n", {"one", "two"}},
        SplitCase{"MarkAfterLineEnd", "one\r\n\x1a\r\n", {"one"}},
        SplitCase{"MarkAlone", "\x1a", {}}, SplitCase{"MarkAfterCr", "one\r\x1a\n", {"one"}},
        SplitCase{"NulAndHighBytes",
                  bytes({0, 0xff, 0x80, 0x0d, 0x0a, 0x8d, 0x8a}),
                  {bytes({0, 0xff, 0x80}), bytes({0x8d, 0x8a})}},
        SplitCase{"LongLine", std::string(100000, 'x') + "\r\ny", {std::string(100000, 'x'), "y"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Kept apart from SplitCase because the sink is not given the line break: "one\n" and "one\r\n"
// both yield "one".
struct EndingCase {
    const char* name;
    std::string bytes;
    std::vector<bool> endedByCrLf;  // One per line.
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class LineEndingTest : public ::testing::TestWithParam<EndingCase> {};

// The copy keeps a line's bytes as they are only where CR LF ended it; an LF
// that comes with the next read still counts.
TEST_P(LineEndingTest, TellsWhichLinesEndedWithCrLf) {
    for (const std::size_t bufferSize : {1, 2, 3, 5, 4096}) {
        MemoryFileSystem files;
        files.files["data"] = GetParam().bytes;
        LineReader reader(files.openDataFile("data").take(), bufferSize);
        std::vector<bool> endings;
        while (reader.hasMoreData()) {
            CollectedLine line;
            endings.push_back(reader.readLine(line).endedByCrLf);
        }
        EXPECT_EQ(endings, GetParam().endedByCrLf) << "buffer of " << bufferSize;
    }
}

// In MarkEndsALine the mark ends "two", so its entry is false, and the CR LF behind the mark is
// dropped with the rest of the data.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LineEndingTest,
    ::testing::Values(EndingCase{"CrLf", "one\r\ntwo\r\n", {true, true}},
                      EndingCase{"LoneLfAndLoneCr", "one\ntwo\rthree\r\n", {false, false, true}},
                      EndingCase{"CrAtTheEnd", "one\r\ntwo\r", {true, false}},
                      EndingCase{"NoFinalLineEnd", "one\r\ntwo", {true, false}},
                      EndingCase{"CrThenCrLf", "a\r\r\nb\r\n", {false, true, true}},
                      EndingCase{"MarkAfterCrLf", "one\r\n\x1a", {true}},
                      EndingCase{"MarkEndsALine", "one\r\ntwo\x1a\r\n", {true, false}},
                      EndingCase{"MarkAfterCr", "one\r\x1a\n", {false}}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

class CountingNotice : public WaitNotice {
  public:
    void beforeWaiting() override { ++count; }
    int count = 0;
};

// Held-back console output is shown before each read: one notice a read,
// the last one (that finds the end) included.
TEST(LineReaderTest, TellsTheNoticeBeforeEveryRead) {
    MemoryFileSystem files;
    files.files["data"] = "one\r\ntwo\r\n";
    CountingNotice notice;
    LineReader reader(files.openDataFile("data").take(), 4, &notice);
    CollectedLine line;
    EXPECT_EQ(reader.readLine(line).status, LineStatus::Complete);
    EXPECT_EQ(notice.count, 2);  // "one\r", then "\ntwo".
    EXPECT_EQ(reader.readLine(line).status, LineStatus::Complete);
    EXPECT_EQ(notice.count, 3);
    EXPECT_FALSE(reader.hasMoreData());
    EXPECT_EQ(notice.count, 4);
}

TEST(LineReaderTest, ReportsAReadErrorOnTheLineThatNeedsTheBytes) {
    MemoryFileSystem files;
    files.files["data"] = "one\r\ntwo\r\n";
    files.faults.readFailsAt = 5;
    LineReader reader(files.openDataFile("data").take(), 5);

    CollectedLine first;
    EXPECT_EQ(reader.readLine(first).status, LineStatus::Complete);
    EXPECT_EQ(first.text, "one");
    // The error is still data to come: the next read is the one that fails.
    EXPECT_TRUE(reader.hasMoreData());
    CollectedLine second;
    const LineRead failed = reader.readLine(second);
    EXPECT_EQ(failed.status, LineStatus::Failed);
    EXPECT_EQ(failed.error, ErrorCode::DeviceIoError);
}

// A read that failed is the answer, though the next might succeed: the
// line that needed the bytes fails, and no read is made again to paper
// over it.
TEST(LineReaderTest, AFailedReadIsNotMadeAgain) {
    MemoryFileSystem files;
    files.files["data"] = "one\r\ntwo\r\n";
    files.faults.readFailsAt = 5;
    files.faults.readFailsOnce = true;
    LineReader reader(files.openDataFile("data").take(), 5);

    CollectedLine first;
    EXPECT_EQ(reader.readLine(first).status, LineStatus::Complete);
    EXPECT_TRUE(reader.hasMoreData());
    CollectedLine second;
    EXPECT_EQ(reader.readLine(second).status, LineStatus::Failed);
    EXPECT_EQ(second.text, "");
    EXPECT_EQ(files.failedCalls, std::vector<std::string>{"read"});
}

TEST(LineReaderTest, AReadErrorInsideALineFailsThatLine) {
    MemoryFileSystem files;
    files.files["data"] = "a long line\r\n";
    files.faults.readFailsAt = 4;
    files.faults.readError = ErrorCode::PermissionDenied;
    LineReader reader(files.openDataFile("data").take(), 64);
    CollectedLine line;
    const LineRead failed = reader.readLine(line);
    EXPECT_EQ(failed.status, LineStatus::Failed);
    EXPECT_EQ(failed.error, ErrorCode::PermissionDenied);
}

}  // namespace
}  // namespace rozori
