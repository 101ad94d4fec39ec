#pragma once

#include <string>

namespace rozori {

// What the command line asked for, built once before the check and never
// changed afterwards: the check reads it, and the failure trap.
struct Invocation {
    std::string argumentText;  // The command tail, trimmed and upper-cased.
    std::string inputPath;     // The data file to check, upper-cased as the messages show it.
    // The same path as typed (blanks trimmed, case kept): on a case-sensitive
    // file system an entry spelled exactly so is the one the user means.
    std::string typedPath;
    // No argument (or "/?") was given, so a missing data file shows the usage
    // display rather than the not-found line.
    bool usageOnMissing = false;
};

}  // namespace rozori
