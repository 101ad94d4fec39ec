#pragma once

#include <string_view>

#include "console/text_color.h"

namespace rozori {

// The ANSI "select graphic rendition" sequence that sets a palette colour as
// the foreground, and the one that gives the terminal its own colours back.
std::string_view sgrForeground(TextColor color);
inline constexpr std::string_view sgrReset = "\x1b[0m";

}  // namespace rozori
