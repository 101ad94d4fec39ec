#include "platform/case_insensitive_path_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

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
        // The derived suite shares this pointer and builds its own tree when its turn comes.
        root = nullptr;
    }

    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(*root);
    }

    // Leaves the tree before the suite removes it, since the current directory belongs to the
    // whole process.
    void TearDown() override { fs::current_path(previous); }

    static fs::path* root;
    fs::path previous;
};

fs::path* CaseInsensitivePathTest::root = nullptr;

struct PathCase {
    const char* asked;
    const char* found;  // Null when nothing matches.
};

// GoogleTest finds this by its name and shows the asked path when a case fails.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.asked;
}

class RelativePathTest : public CaseInsensitivePathTest,
                         public ::testing::WithParamInterface<PathCase> {};

TEST_P(RelativePathTest, FindsTheEntryAsTheFileSystemSpellsIt) {
    const Lookup found = resolveIgnoringCase(GetParam().asked);
    // Finding nothing is no error, even where a plain file stands in a directory's place.
    EXPECT_EQ(found.error, std::nullopt);
    if (GetParam().found == nullptr) {
        EXPECT_EQ(found.path, std::nullopt);
    } else {
        // Compares the text, not the pointer, and an empty result simply fails.
        EXPECT_EQ(found.path, GetParam().found);
    }
}

// Backslashes come back as slashes and doubled ones as one, but "." and ".." stay as typed.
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
                      PathCase{"FILE.TXT/ZEDEV.DAT", nullptr}, PathCase{"", nullptr}));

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
        // The directories above the tree are upper-cased too, so each must be found again; toupper
        // is undefined for negative char values, hence the cast.
        byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
    }
    EXPECT_EQ(resolveIgnoringCase(asked).path, root->string() + "/Data/Sub/ZEDEV.DAT");
}

// A directory whose listing takes many reads of the system's entries: the
// matches are found wherever they fall, and the first in byte order wins.
TEST_F(CaseInsensitivePathTest, FindsTheMatchInADirectoryListedInManyReads) {
    const fs::path crowded = *root / "crowded";
    fs::create_directories(crowded);
    // Each name has at least 36 characters, so the listing holds over 100,000 bytes of names.
    for (int entry = 0; entry < 3000; ++entry) {
        std::ofstream(crowded / ("a-long-name-that-fills-the-listing-" + std::to_string(entry)));
    }
    for (const char* twin : {"zEdev.dat", "ZEDEV.dat", "zedev.DAT"}) {
        std::ofstream(crowded / twin) << "x";
    }
    // Neither the exact nor the upper-cased spelling exists, so byte order decides: 'Z' (0x5A)
    // sorts before 'z' (0x7A).
    EXPECT_EQ(resolveIgnoringCase("CROWDED/Zedev.Dat").path, "crowded/ZEDEV.dat");
    EXPECT_EQ(resolveIgnoringCase("CROWDED/ZEDEV.NEW").path, std::nullopt);
}

}  // namespace
}  // namespace rozori
