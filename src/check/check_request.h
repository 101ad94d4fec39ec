#pragma once

#include <string>

namespace rozori {

// What the check is asked to do, as the command line settled it; filled in
// once before the check and never changed afterwards.
struct CheckRequest {
    // The data file as the messages show it: upper-cased.
    std::string dataPath;
    // The same path as typed: on a case-sensitive file system an entry
    // spelled exactly so is the one the user means.
    std::string typedDataPath;
    // The copy beside it, as the messages show it. On disk its name is
    // taken from the data file's name as its directory spells it.
    std::string copyPath;
    // No argument was given, so a missing data file shows the usage display
    // rather than the not-found line.
    bool usageOnMissing = false;
};

}  // namespace rozori
