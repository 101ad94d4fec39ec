#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace rozori {
namespace {

namespace fs = std::filesystem;

// A directory tree with names in mixed case, some differing only in case.
class CaseInsensitivePathTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root = new fs::path(fs::temp_directory_path() /
                            ("rozori-names-" + std::to_string(::getpid())));
        for (const char* file :
             {"zedev.dat", "Data/zedev.dat", "Data/Sub/ZEDEV.DAT", "twins/ZEDEV.DAT",
              "twins/Zedev.dat", "twins/zedev.dat", "pair/zedev.dat", "pair/Zedev.dat", "file.txt",
              "GONE/zedev.dat", "plain", "PLAIN/zedev.dat"}) {
            fs::create_directories((*root / file).parent_path());
            std::ofstream(*root / file) << "x";
        }
        fs::create_symlink("nothing-here", *root / "gone");
        fs::create_symlink("Data/Sub", *root / "into-sub");
    }

    static void TearDownTestSuite() {
        fs::remove_all(*root);
        delete root;
        root = nullptr;
    }

    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(*root);
    }

    void TearDown() override { fs::current_path(previous); }

    static fs::path* root;
    fs::path previous;
};

fs::path* CaseInsensitivePathTest::root = nullptr;

struct PathCase {
    const char* asked;
    const char* found;  // Null when nothing matches.
};

void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.asked;
}

class RelativePathTest : public CaseInsensitivePathTest,
                         public ::testing::WithParamInterface<PathCase> {};

// Where the walk along `asked` went: the path of the file it opened, in the
// spelling of the test's table, or empty where it opened none.
std::optional<std::string> walkTo(const std::string& asked, const char* expected) {
    const WalkedFile walk = openAlongDosPath(asked, O_RDONLY | O_CLOEXEC, "");
    if (!walk.file.isOpen()) {
        EXPECT_TRUE(walk.error == ENOENT || walk.error == ENOTDIR || walk.error == EISDIR)
            << walk.error;
        return std::nullopt;
    }
    if (expected == nullptr) {
        return "a file";
    }
    // The very file the expected path leads to, found by the name it has there.
    struct stat there {};
    EXPECT_EQ(::stat(expected, &there), 0) << expected;
    EXPECT_EQ(walk.status.st_ino, there.st_ino);
    EXPECT_EQ(walk.name, fs::path(expected).filename().string());
    EXPECT_TRUE(walk.folder.isOpen());
    return expected;
}

TEST_P(RelativePathTest, FindsTheEntryAsTheFileSystemSpellsIt) {
    const std::optional<std::string> found = walkTo(GetParam().asked, GetParam().found);
    if (GetParam().found == nullptr) {
        EXPECT_EQ(found, std::nullopt);
    } else {
        EXPECT_EQ(found, GetParam().found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePathTest,
    ::testing::Values(PathCase{"ZEDEV.DAT", "zedev.dat"},
                      PathCase{"DATA/ZEDEV.DAT", "Data/zedev.dat"},
                      PathCase{"DATA\\ZEDEV.DAT", "Data/zedev.dat"},
                      PathCase{"DATA\\SUB/ZEDEV.DAT", "Data/Sub/ZEDEV.DAT"},
                      PathCase{"DATA//ZEDEV.DAT", "Data/zedev.dat"},
                      PathCase{"./DATA/./SUB/../ZEDEV.DAT", "./Data/./Sub/../zedev.dat"},
                      PathCase{"DATA/../TWINS/zedev.dat", "Data/../twins/zedev.dat"},
                      // An exact spelling wins over the others.
                      PathCase{"TWINS/ZEDEV.DAT", "twins/ZEDEV.DAT"},
                      PathCase{"TWINS/zedev.dat", "twins/zedev.dat"},
                      PathCase{"TWINS/Zedev.dat", "twins/Zedev.dat"},
                      // Without one, the upper-cased spelling, and without
                      // that the first match in byte order.
                      PathCase{"TWINS/zEDEV.DAT", "twins/ZEDEV.DAT"},
                      PathCase{"twins/zEDEV.DAT", "twins/ZEDEV.DAT"},
                      PathCase{"PAIR/ZEDEV.DAT", "pair/Zedev.dat"},
                      PathCase{"NOWHERE/ZEDEV.DAT", nullptr},
                      PathCase{"DATA/OLDZEDEV.DAT", nullptr},
                      PathCase{"FILE.TXT/ZEDEV.DAT", nullptr}, PathCase{"", nullptr},
                      // Through a link to a directory, whose target is spelled as it is.
                      PathCase{"INTO-SUB/zedev.dat", "Data/Sub/ZEDEV.DAT"}));

// On the way to the last name: an entry spelled exactly as asked is the one
// meant even where it leads to no directory (a file, a link to nothing), and
// its twins are not looked for; ".." leaves the directory a link led to, as
// the kernel does.
INSTANTIATE_TEST_SUITE_P(Directories, RelativePathTest,
                         ::testing::Values(PathCase{"gone/zedev.dat", nullptr},
                                           PathCase{"Gone/zedev.dat", "GONE/zedev.dat"},
                                           PathCase{"plain/zedev.dat", nullptr},
                                           PathCase{"Plain/zedev.dat", "PLAIN/zedev.dat"},
                                           PathCase{"INTO-SUB/../SUB/ZEDEV.DAT",
                                                    "into-sub/../Sub/ZEDEV.DAT"}));

TEST_F(CaseInsensitivePathTest, FindsAnAbsolutePathTypedInAnyCase) {
    std::string asked = root->string() + "/DATA/SUB/ZEDEV.DAT";
    for (char& byte : asked) {
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    }
    const std::string expected = root->string() + "/Data/Sub/ZEDEV.DAT";
    EXPECT_EQ(walkTo(asked, expected.c_str()), expected);
}

// A directory whose listing takes many reads of the system's entries: the
// matches are found wherever they fall, and the first in byte order wins.
TEST_F(CaseInsensitivePathTest, FindsTheMatchInADirectoryListedInManyReads) {
    const fs::path crowded = *root / "crowded";
    fs::create_directories(crowded);
    for (int entry = 0; entry < 3000; ++entry) {
        std::ofstream(crowded / ("a-long-name-that-fills-the-listing-" + std::to_string(entry)));
    }
    for (const char* twin : {"zEdev.dat", "ZEDEV.dat", "zedev.DAT"}) {
        std::ofstream(crowded / twin) << "x";
    }
    EXPECT_EQ(walkTo("CROWDED/Zedev.Dat", "crowded/ZEDEV.dat"), "crowded/ZEDEV.dat");
    EXPECT_EQ(walkTo("CROWDED/ZEDEV.NEW", nullptr), std::nullopt);
}

// The route names every entry passed through, links included, in the
// spelling of the directory that holds it.
TEST_F(CaseInsensitivePathTest, NamesEveryEntryPassedThrough) {
    const WalkedFile walk = openAlongDosPath("INTO-SUB/Zedev.Dat", O_RDONLY | O_CLOEXEC, "");
    ASSERT_TRUE(walk.file.isOpen());
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : walk.route) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"into-sub", "Data", "Sub", "ZEDEV.DAT"}));
    EXPECT_EQ(walk.name, "ZEDEV.DAT");
}

// Only the names that end as asked are put on the route, each with the
// directory that holds it.
TEST_F(CaseInsensitivePathTest, PutsOnlyTheNamesThatEndAsAskedOnTheRoute) {
    const WalkedFile walk = openAlongDosPath("INTO-SUB/Zedev.Dat", O_RDONLY | O_CLOEXEC, "sub");
    ASSERT_TRUE(walk.file.isOpen());
    ASSERT_EQ(walk.route.size(), 2U);
    EXPECT_EQ(walk.route[0].name, "into-sub");
    EXPECT_EQ(walk.route[1].name, "Sub");
    struct stat data {};
    ASSERT_EQ(::stat("Data", &data), 0);
    EXPECT_EQ(walk.route[1].directory, data.st_ino);
    EXPECT_EQ(walk.route[1].device, data.st_dev);
}

}  // namespace
}  // namespace rozori
