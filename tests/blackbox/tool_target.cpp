/*
 * Works out from the environment and the build's macros which executable the tests run and what to
 * expect of it, and compares file names by that target's rules. toolTarget() decides once, and the
 * two name helpers consult its answer on whether case counts.
 */
#include "tool_target.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace rozori::blackbox {
namespace {

// A variable that is set but empty counts as unset.
std::string environmentOr(const char* name, const char* fallback) {
    const char* const value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::string lowerCased(std::string text) {
    // Taking the byte as unsigned keeps tolower() defined for values above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char byte) { return static_cast<char>(std::tolower(byte)); });
    return text;
}

}  // namespace

const ToolTarget& toolTarget() {
    // Settled on the first call; later changes to the environment have no effect.
    static const ToolTarget target = [] {
        ToolTarget chosen;
        chosen.tool = environmentOr("ROZORI_TOOL", ROZORI_BINARY);
        chosen.launcher = environmentOr("ROZORI_LAUNCHER", "");
        chosen.emulated = !chosen.launcher.empty();
#ifdef ROZORI_SANITIZED_TOOL
        // The macro describes the tree's own binary, so a tool named through ROZORI_TOOL is not
        // taken for a sanitized one unless it is the same path.
        chosen.sanitized = chosen.tool == ROZORI_BINARY;
#endif
#ifdef ROZORI_PORTABLE_TOOL
        chosen.linuxExtras = chosen.tool != ROZORI_BINARY;
#endif
        // Any other name leaves the POSIX defaults in place.
        const std::string targetName = environmentOr("ROZORI_TOOL_TARGET", "posix");
        if (targetName == "posix-portable") {
            chosen.linuxExtras = false;
        }
        if (targetName == "windows") {
            chosen.windows = true;
            chosen.linuxExtras = false;
            chosen.lineEnd = "\r\n";
            chosen.caseInsensitiveNames = true;
            chosen.copyBlockedCode = 70;  // ERROR_ACCESS_DENIED
        }
        return chosen;
    }();
    return target;
}

std::multiset<std::string> comparableNames(const std::set<std::string>& names) {
    // {"A.txt", "a.txt"} becomes "a.txt" twice, where a set would hide one of them.
    std::multiset<std::string> compared;
    for (const std::string& name : names) {
        compared.insert(toolTarget().caseInsensitiveNames ? lowerCased(name) : name);
    }
    return compared;
}

std::filesystem::path entryNamed(const std::filesystem::path& directory,
                                 const std::string& relative) {
    if (!toolTarget().caseInsensitiveNames) {
        return directory / relative;
    }
    std::filesystem::path found = directory;
    for (const auto& component : std::filesystem::path(relative)) {
        // Stands when no entry matches, so a missing file gives the path as it was asked for.
        std::filesystem::path next = found / component;
        // With an error code, a directory that cannot be opened yields no entries instead of
        // throwing.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(found, error)) {
            if (lowerCased(entry.path().filename().string()) == lowerCased(component.string())) {
                next = entry.path();
                break;
            }
        }
        found = next;
    }
    return found;
}

}  // namespace rozori::blackbox
