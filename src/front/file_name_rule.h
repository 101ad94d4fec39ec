#pragma once

#include <string>
#include <string_view>

namespace rozori {

inline constexpr std::string_view dataFileName = "ZEDEV.DAT";
inline constexpr std::string_view copyFileName = "ZEDEV.NEW";

// Whether the (upper-cased) argument ends in the data file's name.
bool namesDataFile(std::string_view argumentText);

// The copy's path: the data file's path with its last nine characters replaced
// by the copy's name, so drive, directories and any prefix stay as they are.
// Each replaced letter keeps the case it had: "zedev.dat" gives "zedev.new".
std::string outputPathFor(std::string_view inputPath);

}  // namespace rozori
