#pragma once

namespace rozori {

inline constexpr char carriageReturn = '\r';
inline constexpr char lineFeed = '\n';
// The DOS end-of-file mark: the data ends where it stands.
inline constexpr char endOfFileMark = '\x1a';

// The first CR, LF or end-of-file mark in [begin, end), or end if none.
const char* findLineBreak(const char* begin, const char* end);

}  // namespace rozori
