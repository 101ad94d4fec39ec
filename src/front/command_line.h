#pragma once

#include <string>
#include <string_view>

#include "check/invocation.h"

namespace rozori {

enum class RunMode {
    CheckDefaultFile,  // No argument: ZEDEV.DAT in the current directory.
    ShowUsage,         // "/?".
    RefuseName,        // The argument does not end in the data file's name.
    CheckNamedFile,    // The argument is the data file's path.
};

struct CommandLine {
    RunMode mode = RunMode::ShowUsage;
    Invocation invocation;
};

// Removes the blanks around the command tail.
std::string_view trimCommandTail(std::string_view commandTail);

// Removes the blanks around the command tail and upper-cases its ASCII
// letters; every other byte stays as it is.
std::string normalizeCommandTail(std::string_view commandTail);

// Decides what kind of run the command tail asks for. The tail is never
// split into words: a second word simply makes the name rule fail.
CommandLine parseCommandLine(std::string_view commandTail);

}  // namespace rozori
