#pragma once

#include <string_view>

#include "check/run_failure.h"
#include "console/clock.h"
#include "console/console_writer.h"

namespace rozori {

// The displays of a check: the banner it opens with, and one for each
// outcome that ends it. They only write to the console: what becomes of the
// files is the record checker's. (Usage and bad name are the command
// line's, even where the trap shows the usage.)

// The banner above the dots, in magenta, once both files are open.
void showChecking(ConsoleWriter& console);
// Ends the line of dots, in red.
void showValid(ConsoleWriter& console, std::string_view inputPath);
// Continues the line of dots, in red.
void showRepaired(ConsoleWriter& console, std::string_view copyPath);
// The not-found line, in the console's colour and without the banner.
void showNotFound(ConsoleWriter& console, std::string_view dataPath);
// One line in bright white with the code, the step, the time and the date,
// continuing whatever line is open.
void showUnrecoverable(ConsoleWriter& console, const RunFailure& failure, const LocalDateTime& now);

}  // namespace rozori
