#pragma once

#include <string>
#include <vector>

#include "tool_run.h"

namespace rozori::blackbox {

// Whether strace is here and may trace.
bool straceWorks();
// Why strace cannot fail the tool's own calls here (no strace, or an
// emulator whose calls it would fail as well); empty where it can.
std::string whyTheToolCannotBeTraced();
// Whether strace knows a system call of that name on this machine.
bool straceKnowsCall(const std::string& name);

struct TracedResult {
    ToolResult result;
    bool injected = false;  // strace's log shows that a call was made to fail.
    std::string log = {};   // strace's, a call a line.
};

// Runs the tool under strace with `injection` (strace's arguments that say
// which call fails, and how).
TracedResult runTraced(ToolRun run, const std::vector<std::string>& injection);

// The `when`-th call named `call` fails with `error` (an errno name).
TracedResult runWithFailedCall(const ToolRun& run, const std::string& call,
                               const std::string& error, int when);

}  // namespace rozori::blackbox
