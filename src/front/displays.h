#pragma once

#include "console/console_writer.h"

namespace rozori {

// The displays that end a run before any file is opened. Both keep the
// console's colour.
void showUsage(ConsoleWriter& console);
void showBadName(ConsoleWriter& console);

}  // namespace rozori
