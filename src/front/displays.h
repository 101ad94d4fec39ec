#pragma once

#include "console/console_writer.h"
#include "front/invocation.h"

namespace rozori {

// The displays that end a run before any file is opened. Both keep the
// console's colour.
void showUsage(ConsoleWriter& console);
void showBadName(ConsoleWriter& console);

// The display of a data file that could not be opened: the not-found line,
// or, for a run without an argument, the usage display. It keeps the
// console's colour and comes without the banner.
void showNotFound(ConsoleWriter& console, const Invocation& invocation);

}  // namespace rozori
