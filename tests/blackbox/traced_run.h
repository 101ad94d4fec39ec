#pragma once

#include <functional>
#include <optional>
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

// A fault strace puts into calls of the tool's own. strace counts every
// call a process makes, the dynamic loader's and the runtimes' start-up
// included, which differ from build to build (a static binary makes no
// `openat` before its code runs, a dynamic one opens its libraries); so the
// count given here is of the calls the tool makes after that start-up.
struct OwnCallFault {
    std::string calls;   // strace's names, comma-separated; each is counted on its own.
    std::string effect;  // What strace does to the call: "error=EIO", "signal=TERM".
    int when = 0;        // The tool's own `when`-th call of each; 0 for every one.
};

// How many calls named `call` a run makes before the tool's own code runs,
// counted once in a run that shows the usage (which makes no call of its
// own but the signal disposition and the console's writes).
int startUpCalls(const std::string& call);

// strace's arguments for `faults`.
std::vector<std::string> injectionArguments(const std::vector<OwnCallFault>& faults);

// Whether strace's `log` shows the tool's own first call named `call`: one
// more than the run makes before the tool's code runs.
bool showsOwnCall(const std::string& log, const std::string& call);

// Starts the tool under strace, held stopped, until finish(), as it enters
// its own first call named `call`, so that a test can act meanwhile; strace
// logs the calls that `traced` names (strace's list) to `log`.
RunningTool startHeldAtOwnCall(ToolRun run, const std::string& call, const std::string& traced,
                               const std::filesystem::path& log);
// Waits, ten seconds at most, until `log` shows the held call; the test
// fails where it never does.
bool waitUntilHeld(const std::filesystem::path& log, const std::string& call);

struct TracedResult {
    ToolResult result;
    bool injected = false;  // strace's log shows that a call was made to fail.
    std::string log = {};   // strace's, a call a line.
};

// What a run that injects a fault must show of it in strace's log. A row
// whose call is never made (made fewer times than it counts, or under
// another name on this machine) would otherwise pass for another reason.
enum class FaultReach {
    // Each injection takes effect at least once, or the test fails.
    Reached,
    // The row's point is that the tool does without the call: the test
    // fails if any injection takes effect.
    NeverMade,
    // A sweep that fails a call at each count in turn until it is no
    // longer made: `injected` tells, and the sweep checks its own count.
    Probed,
};

// Runs the tool under strace with `arguments` (strace's: which calls are
// logged, which fail and how), and checks that the run reached each
// `inject=` among them as `reach` says. A `trace=` among them is widened to
// the injected calls, so that the log shows them.
TracedResult runTraced(ToolRun run, const std::vector<std::string>& arguments,
                       FaultReach reach = FaultReach::Reached);

// Runs the tool under strace with `faults` in its own calls, and checks
// that the run reached each, under one of its names, as `reach` says.
TracedResult runWithFaults(ToolRun run, const std::vector<OwnCallFault>& faults,
                           FaultReach reach = FaultReach::Reached);

// The tool's own `when`-th call named `call` fails with `error` (an errno name).
TracedResult runWithFailedCall(const ToolRun& run, const std::string& call,
                               const std::string& error, int when,
                               FaultReach reach = FaultReach::Reached);

// A call as strace logged it: its name, which of the process's calls of
// that name it was (strace's `when`, which counts them all, start-up
// included), and its line.
struct LoggedCall {
    std::string name;
    int number = 0;
    std::string line;
};

// The first call in `log` whose line `picks` holds for. It is asked of each
// call's line in turn, so it may keep what earlier lines showed (a
// descriptor, say).
std::optional<LoggedCall> findCall(const std::string& log,
                                   const std::function<bool(const std::string& line)>& picks);

// The descriptor a call's line shows it returned; -1 for a failure.
int descriptorReturned(const std::string& line);

// A call picked out of a run's log by what it does, not by how many calls
// of its kind came before it.
using CallPicker = std::function<std::optional<LoggedCall>(const std::string& log)>;

// Runs `run` traced in a directory of its own that `arrange` fills, and
// picks a call out of its log; the test fails where there is none. The
// directory is a temporary one, or made in `firstRunIn`, to be on the same
// file system as the run the call is picked for.
std::optional<LoggedCall> pickFromARun(
    ToolRun run, const std::function<void(const std::filesystem::path&)>& arrange,
    const CallPicker& pick, const std::filesystem::path& firstRunIn = {});

// Starts the tool under strace, held stopped, until finish(), as it enters
// `call` (as picked from a run that made its calls as this one will), so
// that a test can act meanwhile; strace logs calls of that name to `log`.
RunningTool startHeldAt(ToolRun run, const LoggedCall& call, const std::filesystem::path& log);
// Waits, ten seconds at most, until `log` shows the held call; the test
// fails where it never does.
bool waitUntilHeldAt(const std::filesystem::path& log, const LoggedCall& call);
// Starts the tool under strace, stopped by SIGSTOP as it returns from `call`,
// once the call is made, until finish() (or a SIGCONT) lets it go on;
// strace logs calls of that name, and the stop, to `log`.
RunningTool startStoppedAfter(ToolRun run, const LoggedCall& call,
                              const std::filesystem::path& log);

// Runs the tool traced in a directory of its own that `arrange` fills (as
// pickFromARun does), to find the call `pick` names; then `run`, in its
// directory arranged the same way, with that call changed by `effect`
// (strace's: "error=EIO"). The test fails unless both runs made the call
// and the second run's log shows it, picked the same way, as the injected one.
TracedResult runWithPickedCall(const ToolRun& run,
                               const std::function<void(const std::filesystem::path&)>& arrange,
                               const CallPicker& pick, const std::string& effect,
                               const std::filesystem::path& firstRunIn = {});

// Whether a line of strace's log is a call that asks a file's status, under
// any of the names the processors give it.
bool isStatusCall(const std::string& line);

}  // namespace rozori::blackbox
