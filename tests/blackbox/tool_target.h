#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace rozori::blackbox {

// Which build of the tool the black-box tests run, and what differs in what
// they expect of it. By default the POSIX binary this tree built. With
//   ROZORI_TOOL=path/rozori.exe ROZORI_LAUNCHER=wine ROZORI_TOOL_TARGET=windows
// the same tables run against the Windows executable, with
//   ROZORI_TOOL=path/rozori ROZORI_LAUNCHER=qemu-aarch64
// against a cross-built one, and with
//   ROZORI_TOOL=build/posix-portable/rozori ROZORI_TOOL_TARGET=posix-portable
// against the build that has the POSIX stand-ins of the Linux extras.
struct ToolTarget {
    std::string tool;      // The executable.
    std::string launcher;  // What runs it, if anything (wine).
    // Run by an emulator of another system or processor (wine, qemu):
    // limits, signals and traced calls reach the emulator, not the tool.
    bool emulated = false;
    bool windows = false;
    std::string lineEnd = "\n";
    // Windows finds names in any case itself and names the copy as the
    // upper-cased argument; compare names without regard to case there.
    bool caseInsensitiveNames = false;
    // The error code when the copy's name is taken by a directory.
    int copyBlockedCode = 75;
    // The tree's own tool, built with the sanitizers: their runtime makes
    // many calls of its own before and around the tool's.
    bool sanitized = false;
    // Built with the Linux extras: files without a name, copies inside the
    // kernel, the file attributes. The portable build has their POSIX
    // stand-ins instead, and the Windows build neither.
    bool linuxExtras = true;
};

const ToolTarget& toolTarget();

// Skips the test, saying why, when the build under test is the Windows one:
// for what only POSIX has (signals, permissions, limits, mounts, links).
#define SKIP_ON_WINDOWS(why)                            \
    do {                                                \
        if (::rozori::blackbox::toolTarget().windows) { \
            GTEST_SKIP() << "POSIX only: " << (why);    \
        }                                               \
    } while (false)

// Skips the test, saying why, when the build under test has no Linux
// extras (the Windows build, or the portable one): for a row that needs one
// by its nature, a file without a name or a copy inside the kernel.
#define SKIP_WITHOUT_LINUX_EXTRAS(why)                       \
    do {                                                     \
        if (!::rozori::blackbox::toolTarget().linuxExtras) { \
            GTEST_SKIP() << "Linux build only: " << (why);   \
        }                                                    \
    } while (false)

// The names as the target compares them: lower-cased where case does not
// count, and kept as a list so that two entries differing in case both show.
std::multiset<std::string> comparableNames(const std::set<std::string>& names);

// The entry of `directory` that `relative` names, matched in any case where
// the target's names are case-insensitive.
std::filesystem::path entryNamed(const std::filesystem::path& directory,
                                 const std::string& relative);

}  // namespace rozori::blackbox
