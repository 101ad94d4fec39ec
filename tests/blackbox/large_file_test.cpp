// Data files beyond 4 GiB, where a 32-bit offset or size would wrap: made
// sparse, so that they cost no disk. What follows the tenth record is never
// read; a line longer than 4 GiB is read to its end and found broken off.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

constexpr std::uint64_t beyond4GiB = (std::uint64_t{4} << 30) + (std::uint64_t{1} << 20);

struct LargeFileCase {
    const char* name;
    std::string head;  // The file's first bytes; a hole of zero bytes runs from there.
    std::string output;
    std::string copy;
    // At most what the run may read: well short of the hole where it is never read.
    std::uint64_t mostRead;
};

void PrintTo(const LargeFileCase& c, std::ostream* out) {
    *out << c.name;
}

// The first bytes of a file, without reading the rest.
std::string headOf(const fs::path& path, std::size_t length) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

class LargeFileTest : public ::testing::TestWithParam<LargeFileCase> {};

TEST_P(LargeFileTest, IsCheckedPastFourGibibytes) {
    const LargeFileCase& c = GetParam();
    const TemporaryDirectory directory;
    const fs::path data = directory.path() / "ZEDEV.DAT";
    writeFile(data, c.head);
    fs::resize_file(data, beyond4GiB);
    struct stat status {};
    if (::stat(data.c_str(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_blocks) * 512 > (std::uint64_t{1} << 20)) {
        GTEST_SKIP() << "needs sparse files: TMPDIR on ext4, xfs, btrfs or tmpfs";
    }
    const fs::file_time_type modified = fs::last_write_time(data);

    const ToolResult result = runBuiltTool({.directory = directory.path()});

    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.NEW") == c.copy);
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
    EXPECT_EQ(fs::file_size(data), beyond4GiB);
    EXPECT_EQ(fs::last_write_time(data), modified);
    EXPECT_EQ(headOf(data, c.head.size() + 4096), c.head + std::string(4096, '\0'));
    if (result.bytesRead) {
        EXPECT_LE(*result.bytesRead, c.mostRead);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sparse, LargeFileTest,
    ::testing::Values(
        // The hole's first byte is data after the tenth record: the run stops there.
        LargeFileCase{"TenRecordsThenAHole", dataLines(70),
                      expect.checking() + progress(10) + expect.repaired("ZEDEV.NEW"),
                      dataLines(70), std::uint64_t{1} << 30},
        // Two lines, then a third that is all hole and never ends.
        LargeFileCase{"ThirdLineLongerThanFourGibibytes", dataLines(2),
                      expect.checking() + progress(0, 4) + expect.repaired("ZEDEV.NEW"), "",
                      beyond4GiB + (std::uint64_t{1} << 30)}),
    [](const ::testing::TestParamInfo<LargeFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
