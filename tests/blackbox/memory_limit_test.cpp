// Under any address-space limit the tool either cannot start at all, or
// ends with an outcome: never by a signal, and never leaving a file behind.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <set>
#include <string>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

constexpr std::uint64_t kibibyte = 1024;
// Below some limit the program cannot be started at all: the loader ends
// it with 127, or the kernel, having no room for it, with SIGSEGV, before
// any of the tool's own code runs.
bool couldNotStart(const ToolResult& result) {
    return result.exitStatus == 127 || (result.signal == SIGSEGV && result.output.empty());
}

// A run with no copy from an earlier one beside the data file.
ToolResult runLimitedTo(const std::filesystem::path& directory, std::uint64_t limit) {
    std::filesystem::remove(directory / "ZEDEV.NEW");
    return runBuiltTool({.directory = directory, .setUpChild = [limit] {
                             const rlimit addressSpace{limit, limit};
                             return ::setrlimit(RLIMIT_AS, &addressSpace) == 0;
                         }});
}

TEST(AddressSpaceLimitTest, NoLimitEndsTheRunByASignal) {
    SKIP_ON_WINDOWS("POSIX resource limits");
    if (toolTarget().emulated) {
        GTEST_SKIP() << "needs a native run: the limit would bound the emulator's memory";
    }
    const TemporaryDirectory directory;
    const std::string data = dataLines(8);
    writeFile(directory.path() / "ZEDEV.DAT", data);
    if (runLimitedTo(directory.path(), std::uint64_t{1} << 30).exitStatus != 1) {
        GTEST_SKIP() << "release build only: it needs less address space than a limit "
                        "(a sanitizer build)";
    }
    // The lowest limit at which it starts, then every page above it for a
    // while: each allocation of the run fails in turn somewhere in there.
    std::uint64_t lowest = 64 * kibibyte;
    while (lowest < (std::uint64_t{64} << 20) &&
           couldNotStart(runLimitedTo(directory.path(), lowest))) {
        lowest += 64 * kibibyte;
    }
    int outcomes = 0;
    for (std::uint64_t limit = lowest - 64 * kibibyte; limit < lowest + 1024 * kibibyte;
         limit += 4 * kibibyte) {
        const ToolResult result = runLimitedTo(directory.path(), limit);
        const std::string where = "limit " + std::to_string(limit / kibibyte) + " KiB";
        if (couldNotStart(result)) {
            continue;
        }
        ASSERT_EQ(result.signal, 0) << where;
        ASSERT_TRUE(result.exitStatus == 1 || result.exitStatus == 4)
            << where << ": " << result.exitStatus;
        if (result.exitStatus == 4 && !result.output.empty()) {
            ASSERT_NE(result.output.find("Unrecoverable error  7  in line "), std::string::npos)
                << where << ": " << result.output;
        }
        std::set<std::string> expected = {"ZEDEV.DAT"};
        if (result.exitStatus == 1) {
            expected.insert("ZEDEV.NEW");
            ++outcomes;
        }
        ASSERT_EQ(listTree(directory.path()), expected) << where;
        ASSERT_TRUE(readFile(directory.path() / "ZEDEV.DAT") == data) << where;
    }
    EXPECT_GT(outcomes, 0) << "the sweep never reached a limit that lets the run finish";
}

}  // namespace
}  // namespace rozori::blackbox
