#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "platform/standard_console.h"

namespace rozori {
namespace {

ColorSequences colorSequencesForStandardOutput() {
    const char* const noColor = std::getenv("NO_COLOR");
    const bool colorRefused = noColor != nullptr && noColor[0] != '\0';
    return ::isatty(STDOUT_FILENO) == 1 && !colorRefused ? ColorSequences::Sgr
                                                         : ColorSequences::None;
}

}  // namespace

StandardConsole::StandardConsole() : stream_(std::cout, "\n", colorSequencesForStandardOutput()) {}

}  // namespace rozori
