#pragma once

#include <string>
#include <string_view>

namespace rozori {

// The tool keeps its text, paths included, as UTF-8 bytes; Windows' wide
// calls take UTF-16. Unpaired surrogates, which no UTF-8 can hold, become
// U+FFFD on the way in.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// The UTF-16 path to hand a file call: as given while it is short, and in
// the \\?\ form once its full path is MAX_PATH or longer, which reaches
// paths of any length on every Windows (made absolute first, since that
// form takes a path literally: no relative parts, no forward slashes).
std::wstring fileSystemPath(std::string_view path);

}  // namespace rozori
