#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "expected_output.h"
#include "tool_target.h"

// What every black-box test compares against: the tool's texts with the
// line ends of the build under test.
namespace rozori::blackbox {

namespace fs = std::filesystem;
using testing::dataLines;
using testing::dots;

inline const testing::Expected expect(toolTarget().lineEnd);
// The unrecoverable line's time and date, each '#' a digit.
inline const std::string anyMoment = "##:##:## on ##-##-####";

// `count` lines of `length` bytes each, every line of one letter from
// `first` on, each ended by `lineEnd`: records long enough that the system
// copies them.
inline std::string longLines(int count, std::string_view lineEnd, char first = 'a',
                             std::size_t length = std::size_t{256} << 10) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += std::string(length, static_cast<char>(first + line % 26));
        text += lineEnd;
    }
    return text;
}

}  // namespace rozori::blackbox
