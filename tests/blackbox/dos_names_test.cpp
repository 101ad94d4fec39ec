// The argument is upper-cased, as DOS did; on a case-sensitive file system
// the tool still finds the file the user typed, in whatever case it is on
// disk, and writes the copy beside it.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"

namespace rozori::blackbox {
namespace {

const std::string oneRecord = dataLines(7);

// In arguments and outputs, "{dir}" is the test directory as it is on disk,
// and "{DIR}" the same upper-cased, as the tool shows it.
struct NameCase {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> files;
    std::string output;
    std::string copyPath;  // Empty when no copy is written.
    std::string copy = oneRecord;
    std::string workingDirectory = {};  // Where the tool runs, inside the test directory.
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Six directories deep, each name 53 characters: a path well over 260.
const std::string longPath = [] {
    std::string path;
    for (int level = 1; level <= 6; ++level) {
        path += "directory-0" + std::to_string(level) + "-" + std::string(40, '0') + "/";
    }
    path.pop_back();
    return path;
}();

std::string upperCased(std::string text) {
    for (char& byte : text) {
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    }
    return text;
}

class DosNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DosNameTest, FindsTheFileInAnyCaseAndWritesTheCopyBesideIt) {
    const NameCase& c = GetParam();
    const TemporaryDirectory directory;
    const std::string onDisk = directory.path().string();
    const auto withDirectory = [&](const std::string& text) {
        return replaced(replaced(text, "{dir}", onDisk), "{DIR}", upperCased(onDisk));
    };
    for (const auto& [name, bytes] : c.files) {
        std::filesystem::create_directories((directory.path() / name).parent_path());
        writeFile(directory.path() / name, bytes);
    }
    std::set<std::string> expectedTree = listTree(directory.path());
    if (!c.copyPath.empty()) {
        expectedTree.insert(c.copyPath);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
        arguments.push_back(withDirectory(argument));
    }

    const fs::path workingDirectory = directory.path() / c.workingDirectory;
    // Wine turns the directory into a drive path, "Z:" in front of it.
    if (toolTarget().windows && workingDirectory.string().size() + 2 >= 260) {
        GTEST_SKIP() << "needs Windows: wine runs nothing in a directory of 260 characters";
    }
    const ToolResult result = runBuiltTool({.directory = workingDirectory, .arguments = arguments});

    EXPECT_EQ(result.output, withDirectory(c.output));
    if (!c.copyPath.empty()) {
        EXPECT_EQ(readFile(entryNamed(directory.path(), c.copyPath)), c.copy);
    }
    EXPECT_EQ(comparableNames(listTree(directory.path())), comparableNames(expectedTree));
}

INSTANTIATE_TEST_SUITE_P(
    Names, DosNameTest,
    ::testing::Values(
        NameCase{"AbsolutePathTypedAsOnDisk",
                 {"{dir}/data/zedev.dat"},
                 {{"data/zedev.dat", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("{DIR}/DATA/ZEDEV.DAT"),
                 "data/zedev.new"},
        NameCase{"AbsolutePathInAnotherCase",
                 {"{DIR}/Data/ZEDEV.dat"},
                 {{"data/Zedev.Dat", dataLines(8)}},
                 expect.checking() + progress(1, 2) + expect.repaired("{DIR}/DATA/ZEDEV.NEW"),
                 "data/Zedev.New"},
        NameCase{"DefaultFileInLowerCase",
                 {},
                 {{"zedev.dat", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                 "zedev.new"},
        NameCase{"BackslashesSeparateDirectories",
                 {"data\\sub\\zedev.dat"},
                 {{"Data/Sub/zedev.dat", dataLines(8)}},
                 expect.checking() + progress(1, 2) + expect.repaired("DATA\\SUB\\ZEDEV.NEW"),
                 "Data/Sub/zedev.new"},
        NameCase{"PrefixKeepsItsCase",
                 {"oldzedev.dat"},
                 {{"OldZedev.dat", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("OLDZEDEV.DAT"),
                 "OldZedev.new"},
        NameCase{"CopyInAnotherCaseIsTheOneReplaced",
                 {},
                 {{"zedev.dat", oneRecord}, {"Zedev.NEW", "old copy"}},
                 expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                 "Zedev.NEW"},
        NameCase{"PathWithABlank",
                 {"my data/zedev.dat"},
                 {{"My Data/zedev.dat", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("MY DATA/ZEDEV.DAT"),
                 "My Data/zedev.new"},
        NameCase{"MissingDirectoryIsNotFound",
                 {"nowhere/zedev.dat"},
                 {{"zedev.dat", oneRecord}},
                 expect.notFound("NOWHERE/ZEDEV.DAT"),
                 ""},
        NameCase{"FileWhereADirectoryShouldBeIsNotFound",
                 {"zedev.dat/zedev.dat"},
                 {{"zedev.dat", oneRecord}},
                 expect.notFound("ZEDEV.DAT/ZEDEV.DAT"),
                 ""},
        // Names outside any ANSI code page, and paths longer than 260
        // characters, as the argument and as the current directory.
        NameCase{"CyrillicDirectoryInTheArgument",
                 {"{dir}/данные/ZEDEV.DAT"},
                 {{"данные/ZEDEV.DAT", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("{DIR}/данные/ZEDEV.DAT"),
                 "данные/ZEDEV.NEW"},
        NameCase{"CjkDirectoryInTheArgument",
                 {"{dir}/数据/ZEDEV.DAT"},
                 {{"数据/ZEDEV.DAT", dataLines(8)}},
                 expect.checking() + progress(1, 2) + expect.repaired("{DIR}/数据/ZEDEV.NEW"),
                 "数据/ZEDEV.NEW"},
        NameCase{"CyrillicCurrentDirectory",
                 {},
                 {{"данные/ZEDEV.DAT", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                 "данные/ZEDEV.NEW",
                 oneRecord,
                 "данные"},
        NameCase{"CjkCurrentDirectory",
                 {},
                 {{"数据/ZEDEV.DAT", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                 "数据/ZEDEV.NEW",
                 oneRecord,
                 "数据"},
        NameCase{"LongAbsolutePath",
                 {"{dir}/" + longPath + "/ZEDEV.DAT"},
                 {{longPath + "/ZEDEV.DAT", dataLines(8)}},
                 expect.checking() + progress(1, 2) +
                     expect.repaired("{DIR}/" + upperCased(longPath) + "/ZEDEV.NEW"),
                 longPath + "/ZEDEV.NEW",
                 oneRecord},
        NameCase{
            "LongRelativePath",
            {longPath + "/ZEDEV.DAT"},
            {{longPath + "/ZEDEV.DAT", oneRecord}},
            expect.checking() + progress(1) + expect.valid(upperCased(longPath) + "/ZEDEV.DAT"),
            longPath + "/ZEDEV.NEW"},
        NameCase{"LongPathThatIsNotThere",
                 {"{dir}/" + longPath + "/ZEDEV.DAT"},
                 {{"ZEDEV.DAT", oneRecord}},
                 expect.notFound("{DIR}/" + upperCased(longPath) + "/ZEDEV.DAT"),
                 ""},
        NameCase{"LongCurrentDirectory",
                 {},
                 {{longPath + "/ZEDEV.DAT", oneRecord}},
                 expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"),
                 longPath + "/ZEDEV.NEW",
                 oneRecord,
                 longPath}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// Two files whose names differ only in case, one whole and one broken off,
// in one directory: the entry spelled exactly as typed is the one checked;
// otherwise the one spelled as the upper-cased path; otherwise the first in
// byte order. Every spelling is tried with either twin broken and either
// made first, so that neither the order of the directory's listing nor which
// file holds what decides it.
enum class Twin { Upper, Lower };

struct TwinCase {
    std::optional<std::string> typed;  // The argument; none checks the default name.
    Twin broken;
    Twin madeFirst;
};

std::string spelling(Twin twin) {
    return twin == Twin::Upper ? "ZEDEV.DAT" : "zedev.dat";
}

std::string twinCaseName(const ::testing::TestParamInfo<TwinCase>& info) {
    const TwinCase& c = info.param;
    std::string name = !c.typed                  ? "NoArgument"
                       : *c.typed == "ZEDEV.DAT" ? "TypedUpper"
                       : *c.typed == "zedev.dat" ? "TypedLower"
                                                 : "TypedMixed";
    name += c.broken == Twin::Upper ? "_UpperBroken" : "_LowerBroken";
    name += c.madeFirst == Twin::Upper ? "_UpperMadeFirst" : "_LowerMadeFirst";
    return name;
}

void PrintTo(const TwinCase& c, std::ostream* out) {
    *out << c.typed.value_or("(no argument)") << ", " << spelling(c.broken) << " broken";
}

class CaseTwinTest : public ::testing::TestWithParam<TwinCase> {};

TEST_P(CaseTwinTest, TheFileSpelledAsTypedIsTheOneChecked) {
    if (toolTarget().caseInsensitiveNames) {
        GTEST_SKIP() << "POSIX only: Windows names are case-insensitive: it tells no twins "
                        "apart";
    }
    const TwinCase& c = GetParam();
    const TemporaryDirectory directory;
    const Twin madeSecond = c.madeFirst == Twin::Upper ? Twin::Lower : Twin::Upper;
    for (const Twin twin : {c.madeFirst, madeSecond}) {
        writeFile(directory.path() / spelling(twin), twin == c.broken ? dataLines(8) : oneRecord);
    }
    const Twin checked = c.typed && *c.typed == "zedev.dat" ? Twin::Lower : Twin::Upper;
    std::vector<std::string> arguments;
    if (c.typed) {
        arguments.push_back(*c.typed);
    }

    const ToolResult result = runBuiltTool({.directory = directory.path(), .arguments = arguments});

    const std::string expected =
        checked == c.broken ? expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW")
                            : expect.checking() + progress(1) + expect.valid("ZEDEV.DAT");
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exitStatus, checked == c.broken ? 1 : 0);
    // The copy beside the file checked, in the case of its name; both twins
    // as they were.
    const std::string copy = checked == Twin::Upper ? "ZEDEV.NEW" : "zedev.new";
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", "zedev.dat", copy}));
    EXPECT_EQ(readFile(directory.path() / copy), oneRecord);
    for (const Twin twin : {Twin::Upper, Twin::Lower}) {
        EXPECT_EQ(readFile(directory.path() / spelling(twin)),
                  twin == c.broken ? dataLines(8) : oneRecord);
    }
}

std::vector<TwinCase> everyTwinCase() {
    std::vector<TwinCase> cases;
    for (const std::optional<std::string>& typed :
         {std::optional<std::string>("ZEDEV.DAT"), std::optional<std::string>("zedev.dat"),
          std::optional<std::string>("Zedev.dat"), std::optional<std::string>()}) {
        for (const Twin broken : {Twin::Upper, Twin::Lower}) {
            for (const Twin madeFirst : {Twin::Upper, Twin::Lower}) {
                cases.push_back({typed, broken, madeFirst});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Twins, CaseTwinTest, ::testing::ValuesIn(everyTwinCase()), twinCaseName);

// The same rule at every component: of two directories whose names differ
// only in case, the one spelled as typed, otherwise the upper-cased one.
struct DirectoryTwinCase {
    const char* typed;
    const char* checked;  // The directory whose file is checked.
};

void PrintTo(const DirectoryTwinCase& c, std::ostream* out) {
    *out << c.typed;
}

class DirectoryTwinTest : public ::testing::TestWithParam<DirectoryTwinCase> {};

TEST_P(DirectoryTwinTest, TheDirectorySpelledAsTypedIsTheOneEntered) {
    if (toolTarget().caseInsensitiveNames) {
        GTEST_SKIP() << "POSIX only: Windows names are case-insensitive: it tells no twins "
                        "apart";
    }
    const DirectoryTwinCase& c = GetParam();
    const TemporaryDirectory directory;
    for (const char* twin : {"data", "DATA"}) {
        std::filesystem::create_directories(directory.path() / twin);
        writeFile(directory.path() / twin / "zedev.dat",
                  std::string_view(twin) == "data" ? oneRecord : dataLines(8));
    }
    const bool whole = std::string_view(c.checked) == "data";

    const ToolResult result = runBuiltTool(
        {.directory = directory.path(), .arguments = {std::string(c.typed) + "/zedev.dat"}});

    EXPECT_EQ(result.output,
              whole ? expect.checking() + progress(1) + expect.valid("DATA/ZEDEV.DAT")
                    : expect.checking() + progress(1, 2) + expect.repaired("DATA/ZEDEV.NEW"));
    EXPECT_EQ(listTree(directory.path()),
              (std::set<std::string>{"DATA", "DATA/zedev.dat", "data", "data/zedev.dat",
                                     std::string(c.checked) + "/zedev.new"}));
}

INSTANTIATE_TEST_SUITE_P(Directories, DirectoryTwinTest,
                         ::testing::Values(DirectoryTwinCase{"data", "data"},
                                           DirectoryTwinCase{"DATA", "DATA"},
                                           DirectoryTwinCase{"Data", "DATA"}),
                         [](const ::testing::TestParamInfo<DirectoryTwinCase>& info) {
                             return std::string("Typed") + info.param.typed;
                         });

// Windows finds names in any case itself and is given the upper-cased
// argument: the copy is named as that argument, whatever the data file's case.
TEST(WindowsCopyNameTest, CopyIsNamedAsTheUpperCasedArgument) {
    if (!toolTarget().windows) {
        GTEST_SKIP() << "Windows only: on POSIX the copy takes the data file's case";
    }
    const TemporaryDirectory directory;
    writeFile(directory.path() / "zedev.dat", oneRecord);
    const ToolResult result =
        runBuiltTool({.directory = directory.path(), .arguments = {"zedev.dat"}});
    EXPECT_EQ(result.output, expect.checking() + progress(1) + expect.valid("ZEDEV.DAT"));
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.NEW", "zedev.dat"}));
}

}  // namespace
}  // namespace rozori::blackbox
