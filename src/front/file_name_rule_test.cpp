/*
 * Compares outputPathFor's result, byte for byte, with the expected path for a table of inputs
 * covering prefixes, both separators and mixed case.
 */
#include "front/file_name_rule.h"

#include <gtest/gtest.h>

namespace rozori {
namespace {

struct CopyNameCase {
    const char* dataPath;
    const char* copyPath;
};

// gtest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case would be shown as raw bytes.
void PrintTo(const CopyNameCase& c, std::ostream* out) {
    *out << c.dataPath;
}

class CopyNameTest : public ::testing::TestWithParam<CopyNameCase> {};

TEST_P(CopyNameTest, ReplacesTheNameKeepingEachLettersCase) {
    EXPECT_EQ(outputPathFor(GetParam().dataPath), GetParam().copyPath);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CopyNameTest,
    ::testing::Values(CopyNameCase{"ZEDEV.DAT", "ZEDEV.NEW"},
                      CopyNameCase{"C:\\DATA\\ZEDEV.DAT", "C:\\DATA\\ZEDEV.NEW"},
                      CopyNameCase{"C:\\DATA\\OLDZEDEV.DAT", "C:\\DATA\\OLDZEDEV.NEW"},
                      CopyNameCase{"zedev.dat", "zedev.new"},
                      CopyNameCase{"Zedev.Dat", "Zedev.New"},
                      CopyNameCase{"data/oldzedev.dat", "data/oldzedev.new"},
                      CopyNameCase{"/home/Ana/OldZeDeV.dAt", "/home/Ana/OldZeDeV.nEw"}));

}  // namespace
}  // namespace rozori
