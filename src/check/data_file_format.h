#pragma once

#include <string_view>

namespace rozori {

// A record is seven lines; a file holds at most ten records.
inline constexpr int linesPerRecord = 7;
inline constexpr int recordLimit = 10;

// CR LF, a lone LF and a lone CR each end a line.
inline constexpr char carriageReturn = '\r';
inline constexpr char lineFeed = '\n';
// The DOS end-of-file mark: the data ends where it stands.
inline constexpr char endOfFileMark = '\x1a';
// What ends every line of the copy, whatever ended it in the data file.
inline constexpr std::string_view crLf = "\r\n";

}  // namespace rozori
