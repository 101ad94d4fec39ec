#pragma once

#include <string>
#include <string_view>

namespace rozori {

inline constexpr std::string_view dataFileName = "ZEDEV.DAT";
inline constexpr std::string_view copyFileName = "ZEDEV.NEW";

// The copy's name for the data file's name, or its path for the data file's
// path: the last nine characters replaced by the copy's name, so drive,
// directories and any prefix stay as they are. Each replaced letter keeps
// the case it had: "zedev.dat" gives "zedev.new".
std::string copyNameFor(std::string_view dataName);

}  // namespace rozori
