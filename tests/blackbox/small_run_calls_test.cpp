// The calls a run over a small data file makes once the file is open: the
// console's text and the copy each go out in a few writes, and the buffers
// come from memory the process has already, so that a small run costs
// little more than starting the program.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

// How many calls of each kind the log shows from the data file's opening
// to the verdict, the run's last output (what follows is the runtime's:
// a coverage build's counts, say); writes are counted apart for the console
// (standard output) and for the copy (the data's text, which the
// sanitizers' runtime never writes).
std::map<std::string, int> callsAfterOpeningTheData(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    std::size_t verdict = lines.size();
    while (verdict > 0 && !lines[verdict - 1].starts_with("write(1,")) {
        --verdict;
    }
    std::map<std::string, int> calls;
    bool opened = false;
    for (std::size_t index = 0; index < verdict; ++index) {
        const std::string& line = lines[index];
        if (!opened) {
            opened = line.starts_with("openat(") && line.find("\"ZEDEV.DAT\"") != std::string::npos;
            continue;
        }
        std::string name = line.substr(0, line.find('('));
        if (name == "write") {
            name = line.starts_with("write(1,")                    ? "console write"
                   : line.find(", \"record ") != std::string::npos ? "copy write"
                                                                   : "other write";
        }
        ++calls[name];
    }
    return calls;
}

TEST(SmallRunCallsTest, TenShortRecordsTakeAFewReadsAndWrites) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory directory;
    const std::string data = dataLines(70);
    writeFile(directory.path() / "ZEDEV.DAT", data);

    const TracedResult traced = runTraced({.directory = directory.path()},
                                          {"-e", "trace=openat,read,write,mmap,munmap,brk"});

    ASSERT_EQ(traced.result.output, expect.checking() + progress(10) + expect.valid("ZEDEV.DAT"));
    EXPECT_EQ(traced.result.exitStatus, 0);
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.NEW") == data);
    std::map<std::string, int> calls = callsAfterOpeningTheData(traced.log);
    // The heading, the dots once the data is read, and the verdict.
    EXPECT_EQ(calls["console write"], 3) << traced.log;
    EXPECT_EQ(calls["copy write"], 1) << "all ten records in one write\n" << traced.log;
    EXPECT_EQ(calls["read"], 2) << "the data and its end\n" << traced.log;
    if (!toolTarget().sanitized) {  // The sanitizers' runtime maps memory of its own.
        EXPECT_EQ(calls["mmap"] + calls["munmap"] + calls["brk"], 0) << traced.log;
    }
}

// Ten records at the start of a large file: the first read, a short one,
// holds them and the byte after them, and nothing more is read.
TEST(SmallRunCallsTest, TenRecordsAtTheStartOfALargeFileTakeOneShortRead) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TemporaryDirectory directory;
    const std::string records = dataLines(70);
    writeFile(directory.path() / "ZEDEV.DAT", records + std::string(std::size_t{4} << 20, 'x'));

    const TracedResult traced =
        runTraced({.directory = directory.path()}, {"-e", "trace=openat,read,write"});

    ASSERT_EQ(traced.result.output,
              expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"));
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.NEW") == records);
    std::map<std::string, int> calls = callsAfterOpeningTheData(traced.log);
    EXPECT_EQ(calls["read"], 1) << traced.log;
    EXPECT_NE(traced.log.find(", 65536) = 65536"), std::string::npos) << traced.log;
}

}  // namespace
}  // namespace rozori::blackbox
