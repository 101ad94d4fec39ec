/*
 * Prints two short displays, each made of the banner, an empty line and one closing line. Both go
 * through showBannerWith(), so a change to the banner or the spacing reaches both.
 */
#include "front/displays.h"

#include <string_view>

namespace rozori {
namespace {

constexpr std::string_view banner = "Riduzor DAT file Fixer version 1.0";

void showBannerWith(ConsoleWriter& console, std::string_view line) {
    console.writeLine(banner);
    console.writeLine("");
    console.writeLine(line);
}

}  // namespace

void showUsage(ConsoleWriter& console) {
    showBannerWith(console, "Usage:  ROZORI [full path and filename of ZEDEV.DAT]");
}

void showBadName(ConsoleWriter& console) {
    showBannerWith(console, "The filename must be ZEDEV.DAT!");
}

}  // namespace rozori
