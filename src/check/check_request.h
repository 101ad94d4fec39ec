#pragma once

#include <string>
#include <string_view>

namespace rozori {

// What the check is asked to do, as the command line settled it; filled in
// once before the check and never changed afterwards.
struct CheckRequest {
    // The data file as the messages show it: upper-cased.
    std::string dataPath;
    // The same path as typed: on a case-sensitive file system an entry
    // spelled exactly so is the one the user means.
    std::string typedDataPath;
    // The copy beside it, as the messages show it.
    std::string copyPath;
    // The copy's path for a spelling of the data file's path, so that on
    // disk it takes the case of the data file's real name.
    std::string (*copyPathFor)(std::string_view dataPath) = nullptr;
    // No argument was given, so a missing data file shows the usage display
    // rather than the not-found line.
    bool usageOnMissing = false;
};

}  // namespace rozori
