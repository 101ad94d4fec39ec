// A directory where the copy's name could be given but never taken back or
// replaced (append-only, immutable, an earlier copy that is locked or that
// belongs to another user in a sticky directory) is found out before
// anything gets a name there: the run changes nothing, leaves no temporary
// file behind, and ends as unrecoverable. Only where the copy can take its
// final name at once does it go ahead.

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "scratch_volume.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

const std::string data = dataLines(8);  // One whole record, one broken off.
const std::string copyOfData = dataLines(7);
const std::string oldCopy = "the copy of an earlier run\r\n";

enum class Naming {
    Unnamed,    // The copy is written as a file without a name, then linked.
    Temporary,  // As where the file system has no unnamed files: under a temporary name.
};

enum class Verdict {
    Placed,   // Repaired, with the copy under its name and nothing else new.
    Refused,  // Unrecoverable before the check, every file as it was.
};

// What holds the attributes.
enum class Locked {
    Directory,
    EarlierCopy,
    // Another file, which the earlier copy is a symbolic link to: the link
    // is replaced, and the file is none of the copy's business.
    LinkedFile,
};

struct PlaceCase {
    const char* name;
    bool earlierCopy;
    const char* attributes;  // chattr's argument.
    Locked locked;
    Naming naming;
    Verdict verdict;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
    *out << c.name;
}

bool setAttributes(const fs::path& path, const std::string& attributes) {
    const std::string command = "chattr " + attributes + " '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;  // NOLINT(cert-env33-c)
}

// `refusedCode` is the error code a refusal shows: "Permission denied",
// unless the place could not be examined at all.
void expectVerdict(const ToolResult& result, Verdict verdict, const fs::path& directory,
                   bool earlierCopy, const std::set<std::string>& others = {},
                   int refusedCode = 70) {
    if (verdict == Verdict::Placed) {
        EXPECT_EQ(result.output, expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW"));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(readFile(directory / "ZEDEV.NEW"), copyOfData);
    } else {
        EXPECT_TRUE(matchesWithDigitWildcards(result.output,
                                              expect.unrecoverable(refusedCode, 10, anyMoment)))
            << result.output;
        EXPECT_EQ(result.exitStatus, 4);
        EXPECT_EQ(readFile(directory / "ZEDEV.NEW"),
                  earlierCopy ? std::optional(oldCopy) : std::nullopt);
    }
    EXPECT_EQ(readFile(directory / "ZEDEV.DAT"), data);
    std::set<std::string> names = others;
    names.insert("ZEDEV.DAT");
    if (verdict == Verdict::Placed || earlierCopy) {
        names.insert("ZEDEV.NEW");
    }
    EXPECT_EQ(listTree(directory), names);
}

class LockedPlaceTest : public ::testing::TestWithParam<std::tuple<VolumeKind, PlaceCase>> {};

TEST_P(LockedPlaceTest, NothingIsNamedWhereNoNameCouldBeTakenBack) {
    SKIP_ON_WINDOWS("Linux file attributes");
    SKIP_WITHOUT_LINUX_EXTRAS(
        "Linux file attributes, which only the Linux build reads (statx, FS_IOC_GETFLAGS); the "
        "portable build refuses nothing it cannot see");
    const auto& [kind, c] = GetParam();
    const ScratchVolume volume(kind);
    if (!volume.mounted()) {
        GTEST_SKIP() << volume.failure();
    }
    const fs::path directory = volume.root() / "data";
    fs::create_directory(directory);
    writeFile(directory / "ZEDEV.DAT", data);
    std::set<std::string> others;
    if (c.locked == Locked::LinkedFile) {
        writeFile(directory / "LOCKED.TXT", oldCopy);
        fs::create_symlink("LOCKED.TXT", directory / "ZEDEV.NEW");
        others.insert("LOCKED.TXT");
    } else if (c.earlierCopy) {
        writeFile(directory / "ZEDEV.NEW", oldCopy);
    }
    const fs::path locked = c.locked == Locked::Directory     ? directory
                            : c.locked == Locked::EarlierCopy ? directory / "ZEDEV.NEW"
                                                              : directory / "LOCKED.TXT";
    if (!setAttributes(locked, c.attributes)) {
        GTEST_SKIP() << "root's chattr " << c.attributes << " does not work on " << nameOf(kind);
    }

    const ToolResult result = runBuiltTool(
        {.directory = directory, .unnamedFilesRefused = c.naming == Naming::Temporary});
    const bool unlocked = setAttributes(locked, "-a -i");

    ASSERT_TRUE(unlocked);
    expectVerdict(result, c.verdict, directory, c.earlierCopy, others);
    if (c.locked == Locked::LinkedFile) {
        EXPECT_EQ(readFile(directory / "LOCKED.TXT"), oldCopy);
    }
}

// A build that cannot read Linux's attributes cannot tell an append-only
// directory: its temporary name can be given there, but neither renamed
// over the copy's name nor taken back. The run says it failed, and the
// name stays, as the README's list of what may be left says.
TEST(UnseenAppendOnlyDirectoryTest, PortableBuildLeavesItsTemporaryName) {
    SKIP_ON_WINDOWS("Linux file attributes");
    if (toolTarget().linuxExtras) {
        GTEST_SKIP() << "only a build without the Linux extras cannot see the attribute";
    }
    const ScratchVolume volume(VolumeKind::Ext4);
    if (!volume.mounted()) {
        GTEST_SKIP() << volume.failure();
    }
    const fs::path directory = volume.root() / "data";
    fs::create_directory(directory);
    writeFile(directory / "ZEDEV.DAT", data);
    if (!setAttributes(directory, "+a")) {
        GTEST_SKIP() << "root's chattr +a does not work on ext4";
    }

    const ToolResult result = runBuiltTool({.directory = directory});
    std::set<std::string> names = listTree(directory);
    ASSERT_TRUE(setAttributes(directory, "-a"));

    EXPECT_TRUE(matchesWithDigitWildcards(
        result.output,
        expect.checking() + progress(1, 2) + expect.unrecoverable(70, 1110, anyMoment)))
        << result.output;
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(readFile(directory / "ZEDEV.DAT"), data);
    ASSERT_EQ(names.size(), 2U);
    names.erase("ZEDEV.DAT");
    EXPECT_TRUE(names.begin()->starts_with(".rozori-") && names.begin()->ends_with(".tmp"))
        << *names.begin();
}

using enum Naming;
using enum Verdict;
using enum Locked;

INSTANTIATE_TEST_SUITE_P(
    Attributes, LockedPlaceTest,
    ::testing::Combine(
        ::testing::Values(VolumeKind::Tmpfs, VolumeKind::Ext4),
        ::testing::Values(
            // Only a new name is allowed, and a file without a name can take
            // its final one at once.
            PlaceCase{"AppendOnlyDirectory", false, "+a", Directory, Unnamed, Placed},
            PlaceCase{"AppendOnlyDirectoryUnderATemporaryName", false, "+a", Directory, Temporary,
                      Refused},
            PlaceCase{"AppendOnlyDirectoryWithAnEarlierCopy", true, "+a", Directory, Unnamed,
                      Refused},
            PlaceCase{"AppendOnlyDirectoryWithAnEarlierCopyUnderATemporaryName", true, "+a",
                      Directory, Temporary, Refused},
            PlaceCase{"ImmutableDirectory", false, "+i", Directory, Unnamed, Refused},
            PlaceCase{"ImmutableDirectoryWithAnEarlierCopy", true, "+i", Directory, Temporary,
                      Refused},
            PlaceCase{"AppendOnlyEarlierCopy", true, "+a", EarlierCopy, Unnamed, Refused},
            PlaceCase{"AppendOnlyEarlierCopyUnderATemporaryName", true, "+a", EarlierCopy,
                      Temporary, Refused},
            PlaceCase{"ImmutableEarlierCopy", true, "+i", EarlierCopy, Unnamed, Refused},
            PlaceCase{"ImmutableEarlierCopyUnderATemporaryName", true, "+i", EarlierCopy, Temporary,
                      Refused},
            // The attributes of what the link leads to are not the link's.
            PlaceCase{"LinkToAnImmutableFile", true, "+i", LinkedFile, Unnamed, Placed},
            PlaceCase{"LinkToAnAppendOnlyFileUnderATemporaryName", true, "+a", LinkedFile,
                      Temporary, Placed})),
    [](const ::testing::TestParamInfo<std::tuple<VolumeKind, PlaceCase>>& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

constexpr uid_t root = 0;
constexpr uid_t nobody = 65534;
// Any user but those two; no account is needed to own a file.
constexpr uid_t aThirdUser = 4242;

struct StickyCase {
    const char* name;
    uid_t copyOwner;       // Whose the earlier copy is.
    uid_t directoryOwner;  // Whose the sticky directory is.
    bool asRoot;  // Otherwise the run is the user nobody's. Root may replace anyone's names.
    Naming naming;
    Verdict verdict;
    // The run's capget fails, so that its right over others' files is not known.
    bool rightsUnknown = false;
};

void PrintTo(const StickyCase& c, std::ostream* out) {
    *out << c.name;
}

class StickyDirectoryTest : public ::testing::TestWithParam<StickyCase> {};

TEST_P(StickyDirectoryTest, AnotherUsersCopyIsNotReplaced) {
    SKIP_ON_WINDOWS("POSIX ownership, tested as another user");
    const StickyCase& c = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the earlier copy to another user: run as root";
    }
    if (c.rightsUnknown) {
        SKIP_WITHOUT_LINUX_EXTRAS("the capabilities (capget), which only the Linux build asks for");
        if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const TemporaryDirectory directory;
    writeFile(directory.path() / "ZEDEV.DAT", data);
    writeFile(directory.path() / "ZEDEV.NEW", oldCopy);
    fs::permissions(directory.path(), fs::perms::all | fs::perms::sticky_bit);
    if (::chown((directory.path() / "ZEDEV.NEW").c_str(), c.copyOwner, c.copyOwner) != 0 ||
        ::chown(directory.path().c_str(), c.directoryOwner, c.directoryOwner) != 0) {
        GTEST_SKIP() << "needs root, to give the copy and its directory to other users";
    }
    const ToolRun run = {.directory = directory.path(),
                         .unnamedFilesRefused = c.naming == Naming::Temporary};
    const ToolResult result = c.rightsUnknown
                                  ? runWithFaults(run, {{"capget", "error=EPERM", 1}}).result
                                  : runBuiltTool(c.asRoot ? run : asUnprivilegedUser(run));
    fs::permissions(directory.path(), fs::perms::owner_all);

    if (result.exitStatus == setupNotPossible) {
        GTEST_SKIP() << "needs root and the user nobody, and TMPDIR not noexec";
    }
    expectVerdict(result, c.verdict, directory.path(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, StickyDirectoryTest,
    ::testing::Values(
        StickyCase{"AnotherUsersCopy", root, root, false, Unnamed, Refused},
        StickyCase{"AnotherUsersCopyUnderATemporaryName", root, root, false, Temporary, Refused},
        StickyCase{"TheUsersOwnCopy", nobody, root, false, Unnamed, Placed},
        StickyCase{"TheUsersOwnCopyUnderATemporaryName", nobody, root, false, Temporary, Placed},
        // The directory's owner may replace any name in it.
        StickyCase{"AnotherUsersCopyInTheUsersOwnDirectory", root, nobody, false, Unnamed, Placed},
        StickyCase{"AnotherUsersCopyReplacedByRoot", nobody, root, true, Unnamed, Placed},
        // Neither the copy nor the directory is root's: root may replace
        // the name only by its right to act as any file's owner.
        StickyCase{"AnotherUsersCopyInAThirdUsersDirectoryReplacedByRoot", nobody, aThirdUser, true,
                   Unnamed, Placed},
        // Where that right cannot be asked for, it is not assumed.
        StickyCase{"AnotherUsersCopyIsKeptWhereRootsRightsAreNotKnown", nobody, aThirdUser, true,
                   Unnamed, Refused, true}),
    [](const ::testing::TestParamInfo<StickyCase>& info) { return info.param.name; });

// A route's names are matched within one file system: two volumes number
// their entries each on their own, so that a directory on another volume
// may have the copy's directory's number.
TEST(CopyPlaceRouteTest, NameOnTheWayOnAnotherVolumeIsNotTheCopysName) {
    SKIP_ON_WINDOWS("a running wineserver does not see the test's own mounts");
    const ScratchVolume typed(VolumeKind::Tmpfs);
    const ScratchVolume real(VolumeKind::Tmpfs);
    if (!typed.mounted() || !real.mounted()) {
        GTEST_SKIP() << (typed.mounted() ? real : typed).failure();
    }
    struct stat typedRoot {};
    struct stat realRoot {};
    ASSERT_EQ(::stat(typed.root().c_str(), &typedRoot), 0);
    ASSERT_EQ(::stat(real.root().c_str(), &realRoot), 0);
    if (typedRoot.st_ino != realRoot.st_ino) {
        GTEST_SKIP() << "the two volumes' roots have different numbers here";
    }
    // The path passes through a link named as the copy is, in a directory
    // numbered as the copy's: on another volume.
    writeFile(real.root() / "ZEDEV.DAT", data);
    fs::create_symlink(real.root(), typed.root() / "ZEDEV.NEW");

    const ToolResult result =
        runBuiltTool({.directory = typed.root(), .arguments = {"zedev.new/zedev.dat"}});

    EXPECT_EQ(result.output,
              expect.checking() + progress(1, 2) + expect.repaired("ZEDEV.NEW/ZEDEV.NEW"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(real.root() / "ZEDEV.DAT"), data);
    EXPECT_EQ(readFile(real.root() / "ZEDEV.NEW"), copyOfData);
    EXPECT_EQ(listTree(real.root()), (std::set<std::string>{"ZEDEV.DAT", "ZEDEV.NEW"}));
    EXPECT_TRUE(fs::is_symlink(typed.root() / "ZEDEV.NEW"));
    EXPECT_EQ(listTree(typed.root()), (std::set<std::string>{"ZEDEV.NEW"}));
}

// The ioctl that asks for the directory's flags (FS_IOC32_GETFLAGS, as
// strace names it for a 32-bit process).
std::optional<LoggedCall> flagsOfTheDirectory(const std::string& log) {
    return findCall(log, [](const std::string& line) {
        return line.starts_with("ioctl(") && line.find("_GETFLAGS,") != std::string::npos;
    });
}

// strace's effect that makes the flags' ioctl succeed with `flags`, written
// into the caller's int as this processor lays it out.
std::string flagsAnswered(unsigned flags) {
    const auto value = static_cast<int>(flags);
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    std::string hex;
    for (const unsigned char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return "retval=0:poke_exit=@arg3=" + hex;
}

struct FlagsCase {
    const char* name;
    bool earlierCopy;
    std::string effect;  // What strace makes of the flags' ioctl.
    Verdict verdict;
    int refusedCode;
};

void PrintTo(const FlagsCase& c, std::ostream* out) {
    *out << c.name;
}

class DirectoryFlagsTest : public ::testing::TestWithParam<FlagsCase> {};

// On a file system whose status tells no locked attributes (ramfs here),
// the directory's flags are asked for, and lock the place as the status
// would; flags that cannot be had leave it unknown. ramfs has no flags, so
// strace gives the answer.
TEST_P(DirectoryFlagsTest, FlagsLockThePlaceAsTheStatusWould) {
    SKIP_ON_WINDOWS("Linux file attributes");
    SKIP_WITHOUT_LINUX_EXTRAS(
        "the directory's flags (FS_IOC_GETFLAGS), which only the Linux "
        "build asks for");
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const FlagsCase& c = GetParam();
    const ScratchVolume volume(VolumeKind::Ramfs);
    if (!volume.mounted()) {
        GTEST_SKIP() << volume.failure();
    }
    const fs::path directory = volume.root() / "data";
    fs::create_directory(directory);
    const auto arrange = [&c](const fs::path& at) {
        writeFile(at / "ZEDEV.DAT", data);
        if (c.earlierCopy) {
            writeFile(at / "ZEDEV.NEW", oldCopy);
        }
    };

    const TracedResult traced = runWithPickedCall({.directory = directory}, arrange,
                                                  flagsOfTheDirectory, c.effect, volume.root());

    expectVerdict(traced.result, c.verdict, directory, c.earlierCopy, {}, c.refusedCode);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, DirectoryFlagsTest,
    ::testing::Values(
        FlagsCase{"FlagsThatCannotBeHadLeaveThePlaceUnknown", true, "error=EIO", Refused, 57},
        FlagsCase{"AppendOnlyDirectoryWithAnEarlierCopy", true, flagsAnswered(FS_APPEND_FL),
                  Refused, 70},
        // A file without a name takes its final name at once.
        FlagsCase{"AppendOnlyDirectory", false, flagsAnswered(FS_APPEND_FL), Placed, 70},
        FlagsCase{"ImmutableDirectory", false, flagsAnswered(FS_IMMUTABLE_FL), Refused, 70}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rozori::blackbox
