// Another program changes the directory while the tool is held at one of
// its calls, between a look and the step that acts on what it saw: a name
// on the data file's path swapped for a link, or the copy's name taken. The
// tool acts on what is there when it acts: it follows no link that was not
// there at its look, and a name taken meanwhile is replaced only where it
// could be taken back.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

const std::string data = dataLines(8);  // One whole record, one broken off.
const std::string copyOfData = dataLines(7);
const std::string otherData = dataLines(14);  // What a planted link leads to.
const std::string othersFile = "another program's file\r\n";

// The open of the last name on the data file's path, after its look.
std::optional<LoggedCall> openOfTheDataFile(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("openat(") && !line.starts_with("openat(AT_FDCWD") &&
               line.find(", \"ZEDEV.DAT\",") != std::string::npos;
    });
}

// The open of the directory SUB on the data file's path, after its look.
std::optional<LoggedCall> openOfTheDirectoryOnThePath(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("openat(") && !line.starts_with("openat(AT_FDCWD") &&
               line.find(", \"SUB\",") != std::string::npos;
    });
}

// The data file's directory opened again for the copy, once the data file
// is open: the first open of "." for reading, with no listing before it.
std::optional<LoggedCall> reopenOfTheDataFilesDirectory(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("openat(") && !line.starts_with("openat(AT_FDCWD") &&
               line.find(", \".\", O_RDONLY|") != std::string::npos &&
               line.find("O_DIRECTORY") != std::string::npos &&
               line.find("O_PATH") == std::string::npos;
    });
}

// The look at the name just linked to the copy, which must lead to it.
std::optional<LoggedCall> lookAtTheNameJustLinked(const std::string& log) {
    bool linked = false;
    return findCall(log, [&](const std::string& line) {
        if (line.starts_with("linkat(") && line.find(", \"ZEDEV.NEW\",") != std::string::npos) {
            linked = true;
            return false;
        }
        return linked && isStatusCall(line) && line.find(", \"ZEDEV.NEW\",") != std::string::npos;
    });
}

// The link that gives the copy, a file without a name, its own.
std::optional<LoggedCall> namingOfTheCopy(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("linkat(") && line.find(", \"ZEDEV.NEW\",") != std::string::npos;
    });
}

struct MeanwhileCase {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> files;  // Relative path to bytes, before the run.
    std::optional<LoggedCall> (*heldAt)(const std::string& log);
    void (*change)(const fs::path& directory);  // What the other program does meanwhile.
    bool appendOnlyDirectory;                   // chattr +a, on a volume of the test's own.
    std::string output;                         // '#' stands for a digit.
    int exitStatus;
    std::map<std::string, std::string> filesAfter;  // The regular files left, with their bytes.
    std::set<std::string> linksAfter;               // And the links.
    const char* linuxExtra = nullptr;
};

void PrintTo(const MeanwhileCase& c, std::ostream* out) {
    *out << c.name;
}

bool setAttributes(const fs::path& path, const std::string& attributes) {
    const std::string command = "chattr " + attributes + " '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;  // NOLINT(cert-env33-c)
}

void arrange(const MeanwhileCase& c, const fs::path& directory) {
    for (const auto& [name, bytes] : c.files) {
        fs::create_directories((directory / name).parent_path());
        writeFile(directory / name, bytes);
    }
}

class ChangedMeanwhileTest : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(ChangedMeanwhileTest, ActsOnWhatIsThereWhenItActs) {
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const MeanwhileCase& c = GetParam();
    if (c.linuxExtra != nullptr) {
        SKIP_WITHOUT_LINUX_EXTRAS(std::string(c.linuxExtra) + ", which only the Linux build has");
    }
    const ToolRun run = {.arguments = c.arguments};
    // The run it is picked from makes the same calls up to it.
    const std::optional<LoggedCall> held = pickFromARun(
        run, [&c](const fs::path& at) { arrange(c, at); }, c.heldAt);
    ASSERT_TRUE(held.has_value());
    const TemporaryDirectory temporary;
    std::optional<ScratchVolume> volume;
    fs::path directory = temporary.path();
    if (c.appendOnlyDirectory) {
        volume.emplace(VolumeKind::Tmpfs);
        if (!volume->mounted()) {
            GTEST_SKIP() << volume->failure();
        }
        directory = volume->root() / "data";
        fs::create_directory(directory);
    }
    arrange(c, directory);
    if (c.appendOnlyDirectory && !setAttributes(directory, "+a")) {
        GTEST_SKIP() << "chattr +a does not work on tmpfs";
    }

    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    ToolRun heldRun = run;
    heldRun.directory = directory;
    RunningTool tool = startHeldAt(heldRun, *held, log);
    const bool reached = waitUntilHeldAt(log, *held);
    if (reached) {
        c.change(directory);
    }
    const ToolResult result = tool.finish();
    const bool unlocked = !c.appendOnlyDirectory || setAttributes(directory, "-a");

    if (!reached) {
        return;  // waitUntilHeldAt has failed the test.
    }
    ASSERT_TRUE(unlocked);
    EXPECT_TRUE(matchesWithDigitWildcards(result.output, c.output)) << result.output;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    std::set<std::string> entries = c.linksAfter;
    for (const auto& [name, bytes] : c.filesAfter) {
        EXPECT_EQ(readFile(directory / name), bytes) << name << " is not as expected";
        for (fs::path path = name; !path.empty(); path = path.parent_path()) {
            entries.insert(path.generic_string());
        }
    }
    for (const std::string& link : c.linksAfter) {
        EXPECT_TRUE(fs::is_symlink(directory / link)) << link << " is no longer a link";
    }
    EXPECT_EQ(listTree(directory), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedMeanwhileTest,
    ::testing::Values(
        // The path is walked once: a name swapped for a link before the walk
        // reaches it is followed as the kernel would follow it then, and the
        // copy goes beside the name the walk found.
        MeanwhileCase{"DataFileSwappedForALinkIsFollowedAsItIsThen",
                      {"zedev.dat"},
                      {{"ZEDEV.DAT", data}, {"OTHER.DAT", otherData}},
                      openOfTheDataFile,
                      [](const fs::path& directory) {
                          fs::create_symlink("OTHER.DAT", directory / "LINK");
                          fs::rename(directory / "LINK", directory / "ZEDEV.DAT");
                      },
                      false,
                      expect.checking() + progress(2) + expect.valid("ZEDEV.DAT"),
                      0,
                      {{"OTHER.DAT", otherData}, {"ZEDEV.NEW", otherData}},
                      {"ZEDEV.DAT"}},
        MeanwhileCase{"DirectorySwappedForALinkIsFollowedAsItIsThen",
                      {"sub/zedev.dat"},
                      {{"SUB/ZEDEV.DAT", data}, {"ELSEWHERE/ZEDEV.DAT", otherData}},
                      openOfTheDirectoryOnThePath,
                      [](const fs::path& directory) {
                          fs::rename(directory / "SUB", directory / "GONE");
                          fs::create_symlink("ELSEWHERE", directory / "SUB");
                      },
                      false,
                      expect.checking() + progress(2) + expect.valid("SUB/ZEDEV.DAT"),
                      0,
                      {{"GONE/ZEDEV.DAT", data},
                       {"ELSEWHERE/ZEDEV.DAT", otherData},
                       {"ELSEWHERE/ZEDEV.NEW", otherData}},
                      {"SUB"}},
        // Once the data file is open, its directory is the copy's: a directory
        // swapped for a link to another one afterwards leads the copy nowhere
        // else, and the earlier copy in the data file's directory is replaced.
        MeanwhileCase{
            "DirectorySwappedOnceTheDataFileIsOpenHoldsTheCopy",
            {"SUB/ZEDEV.DAT"},
            {{"SUB/ZEDEV.DAT", data}, {"SUB/ZEDEV.NEW", othersFile}, {"VICTIM/KEEP", othersFile}},
            reopenOfTheDataFilesDirectory,
            [](const fs::path& directory) {
                fs::rename(directory / "SUB", directory / "SUB.REAL");
                fs::create_symlink("VICTIM", directory / "SUB");
            },
            false,
            expect.checking() + progress(1, 2) + expect.repaired("SUB/ZEDEV.NEW"),
            1,
            {{"SUB.REAL/ZEDEV.DAT", data},
             {"SUB.REAL/ZEDEV.NEW", copyOfData},
             {"VICTIM/KEEP", othersFile}},
            {"SUB"}},
        // Where a name may be replaced, one taken meanwhile is replaced as
        // an earlier copy is.
        MeanwhileCase{
            "CopysNameTakenMeanwhileIsReplaced",
            {},
            {{"ZEDEV.DAT", data}},
            namingOfTheCopy,
            [](const fs::path& directory) { writeFile(directory / "ZEDEV.NEW", othersFile); },
            false,
            expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"),
            1,
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", copyOfData}},
            {},
            "a file without a name, named by linkat"},
        // Another program's file renamed over the copy's name right after the
        // copy took it: the look that follows finds the name no longer the
        // run's, leaves it to whoever put it there, and the run says it has
        // no copy, as the disk shows.
        MeanwhileCase{
            "CopysNameReplacedRightAfterTheLinkIsLeftToItsOwner",
            {},
            {{"ZEDEV.DAT", data}},
            lookAtTheNameJustLinked,
            [](const fs::path& directory) {
                writeFile(directory / "OTHERS.TMP", othersFile);
                fs::rename(directory / "OTHERS.TMP", directory / "ZEDEV.NEW");
            },
            false,
            expect.checking() + progress(1, 2) + expect.unrecoverable(75, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", othersFile}},
            {},
            "a file without a name, named by linkat"},
        // In an append-only directory the copy's temporary name could never
        // be removed, nor the other file replaced: the run ends, and leaves
        // no name behind.
        MeanwhileCase{
            "CopysNameTakenMeanwhileInAnAppendOnlyDirectoryIsKept",
            {},
            {{"ZEDEV.DAT", data}},
            namingOfTheCopy,
            [](const fs::path& directory) { writeFile(directory / "ZEDEV.NEW", othersFile); },
            true,
            expect.checking() + progress(1, 2) + expect.unrecoverable(58, 1110, anyMoment),
            4,
            {{"ZEDEV.DAT", data}, {"ZEDEV.NEW", othersFile}},
            {},
            "a file without a name, named by linkat"}),
    [](const ::testing::TestParamInfo<MeanwhileCase>& info) { return info.param.name; });

// The call that makes the copy's temporary name, where files without a
// name are refused.
std::optional<LoggedCall> creationOfTheTemporaryName(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("openat(") && line.find("\".rozori-") != std::string::npos &&
               line.find("O_EXCL") != std::string::npos;
    });
}

// The temporary name the held call asks for, as its line in `log` shows it.
std::string temporaryNameIn(const std::string& log) {
    const std::size_t start = log.rfind("\".rozori-");
    const std::size_t end = start == std::string::npos ? start : log.find('"', start + 1);
    return end == std::string::npos ? std::string() : log.substr(start + 1, end - start - 1);
}

// Another run takes the temporary name the tool is about to make, and a
// signal comes meanwhile, to be delivered as that make fails: the clean-up,
// which arms only once a name is the tool's own, leaves the other run's
// file alone.
TEST(TemporaryNameTakenTest, TheCleanUpNeverRemovesAnotherRunsName) {
    SKIP_ON_WINDOWS("POSIX signals and strace");
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const ToolRun run = {.unnamedFilesRefused = true};
    const auto arrange = [](const fs::path& at) { writeFile(at / "ZEDEV.DAT", data); };
    const std::optional<LoggedCall> held = pickFromARun(run, arrange, creationOfTheTemporaryName);
    ASSERT_TRUE(held.has_value());
    const TemporaryDirectory directory;
    arrange(directory.path());
    const TemporaryDirectory logDirectory;
    const fs::path log = logDirectory.path() / "strace.log";
    ToolRun heldRun = run;
    heldRun.directory = directory.path();
    RunningTool tool = startHeldAt(heldRun, *held, log);
    const bool reached = waitUntilHeldAt(log, *held);
    const std::string name = temporaryNameIn(readFile(log).value_or(""));
    const std::vector<int> children = tool.children();
    const int child = children.empty() ? 0 : children.front();
    if (reached && !name.empty() && child > 0) {
        writeFile(directory.path() / name, othersFile);
        ::kill(child, SIGTERM);
    }
    const ToolResult result = tool.finish();
    ASSERT_TRUE(reached);
    ASSERT_FALSE(name.empty()) << "no temporary name in the log";
    ASSERT_GT(child, 0) << "strace started no tool";

    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(readFile(directory.path() / name), othersFile);
    EXPECT_EQ(readFile(directory.path() / "ZEDEV.DAT"), data);
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", name}));
}

}  // namespace
}  // namespace rozori::blackbox
