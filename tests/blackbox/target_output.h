#pragma once

#include <filesystem>
#include <string>

#include "expected_output.h"
#include "tool_target.h"

// What every black-box test compares against: the tool's texts with the
// line ends of the build under test.
namespace rozori::blackbox {

namespace fs = std::filesystem;
using testing::dataLines;
using testing::progress;

inline const testing::Expected expect(toolTarget().lineEnd);
// The unrecoverable line's time and date, each '#' a digit.
inline const std::string anyMoment = "##:##:## on ##-##-####";

}  // namespace rozori::blackbox
