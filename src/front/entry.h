#pragma once

#include <string_view>

#include "check/buffer_sizes.h"
#include "check/outcome.h"
#include "console/clock.h"
#include "console/console_writer.h"
#include "platform/file_system.h"

namespace rozori {

// What a run works with; main() passes the machine's own, tests their fakes.
struct RunServices {
    ConsoleWriter& console;
    const Clock& clock;
    FileSystem& files;
    BufferSizes sizes = {};
};

// Runs the tool once over the command tail, to its outcome. Nothing escapes:
// every failure has become an outcome by the time this returns.
Outcome runTool(std::string_view commandTail, const RunServices& services);

}  // namespace rozori
