// A signal at every call of the tool's own, one run a call: strace stops the
// run as it enters the call and hands it the signal. Whatever the moment,
// the run ends by that signal, the data file is as it was, the copy's name
// holds what it held before (an earlier copy, or nothing) or the whole new
// copy once the run has put it there, and no temporary name is left: except
// where nothing can remove it, after SIGKILL, and in the portable build after
// the signals that the C library keeps for itself below SIGRTMIN, which a
// build of POSIX alone cannot ask for.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_ending_signals.h"
#include "target_output.h"
#include "tool_run.h"
#include "tool_target.h"
#include "traced_run.h"

namespace rozori::blackbox {
namespace {

const std::string copyName = "ZEDEV.NEW";

struct Scenario {
    const char* name;
    std::string data;
    std::optional<std::string> earlierCopy;
    std::string output;  // Of a run that nothing interrupts.
    int exitStatus;
    std::string copy;  // The new copy.
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = [] {
        const std::string valid = dataLines(7);
        const std::string damaged = dataLines(8);  // One whole record, one broken off.
        const std::string earlier = "the copy of an earlier run\r\n";
        const std::string validOutput = expect.checking() + progress(1) + expect.valid("ZEDEV.DAT");
        const std::string repairedOutput =
            expect.checking() + progress(1, 2) + expect.repaired(copyName);
        return std::vector<Scenario>{
            {"ValidFile", valid, std::nullopt, validOutput, 0, valid},
            {"ValidFileWithEarlierCopy", valid, earlier, validOutput, 0, valid},
            {"DamagedFile", damaged, std::nullopt, repairedOutput, 1, dataLines(7)},
            {"DamagedFileWithEarlierCopy", damaged, earlier, repairedOutput, 1, dataLines(7)},
        };
    }();
    return all;
}

void arrange(const Scenario& scenario, const fs::path& directory) {
    writeFile(directory / "ZEDEV.DAT", scenario.data);
    if (scenario.earlierCopy) {
        writeFile(directory / copyName, *scenario.earlierCopy);
    }
}

// Where the copy stands, as strace's log of the run shows it: the states of
// the copy's table in src/platform/posix/copy_file.cpp.
enum class CopyState {
    Nothing,    // No file of the copy's yet.
    Unnamed,    // A file without a name (O_TMPFILE).
    Temporary,  // `.rozori-XXXXXXXX.tmp`, created or linked, not yet renamed.
    Placed,     // Under the copy's own name.
};

const char* nameOf(CopyState state) {
    switch (state) {
        case CopyState::Nothing:
            return "Nothing";
        case CopyState::Unnamed:
            return "Unnamed";
        case CopyState::Temporary:
            return "Temporary";
        case CopyState::Placed:
            return "Placed";
    }
    return "?";
}

const char* describe(CopyState state) {
    switch (state) {
        case CopyState::Nothing:
            return "before the copy's file exists";
        case CopyState::Unnamed:
            return "while the copy is a file without a name";
        case CopyState::Temporary:
            return "while the copy is under a temporary name";
        case CopyState::Placed:
            return "once the copy is under its own name";
    }
    return "?";
}

// One line of strace's log: a call, its arguments and what it returned.
struct LoggedCall {
    std::string name;
    std::string line;
    std::vector<std::string> strings;  // The quoted arguments, in order.
    bool succeeded = false;            // It returned a number, not -1.
    bool unfinished = false;           // It never returned (strace shows "= ?").
};

std::optional<LoggedCall> parseCall(const std::string& line) {
    // A call's line begins with its name; strace's notes (signals, the
    // end) begin otherwise.
    const std::size_t open = line.find('(');
    if (open == std::string::npos || open == 0 || line[0] < 'a' || line[0] > 'z') {
        return std::nullopt;
    }
    LoggedCall call;
    call.name = line.substr(0, open);
    call.line = line;
    const std::size_t result = line.rfind(") = ");
    if (result != std::string::npos) {
        const std::string value = line.substr(result + 4);
        call.unfinished = value.starts_with("?");
        call.succeeded = !value.empty() && value[0] >= '0' && value[0] <= '9';
    }
    for (std::size_t at = open; (at = line.find('"', at)) < result;) {
        std::string text;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) {
                ++at;
            }
            text += line[at];
        }
        call.strings.push_back(text);
        ++at;
    }
    return call;
}

std::vector<LoggedCall> loggedCalls(const std::string& log) {
    std::vector<LoggedCall> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<LoggedCall> call = parseCall(line)) {
            calls.push_back(std::move(*call));
        }
    }
    return calls;
}

bool oneOf(const std::string& name, const std::set<std::string>& names) {
    return names.contains(name);
}

const std::set<std::string> opens = {"open", "openat", "openat2", "creat"};
const std::set<std::string> links = {"link", "linkat"};
const std::set<std::string> renames = {"rename", "renameat", "renameat2"};
const std::set<std::string> unlinks = {"unlink", "unlinkat"};

// The name a call creates, links or renames to: its last quoted argument.
std::string destinationOf(const LoggedCall& call) {
    return call.strings.empty() ? std::string() : call.strings.back();
}

bool isTemporaryName(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.size() == 20 && name.starts_with(".rozori-") && name.ends_with(".tmp") &&
           std::all_of(name.begin() + 8, name.begin() + 16,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool isCopyName(const std::string& path) {
    return fs::path(path).filename() == copyName;
}

// Whether `call` puts the copy under its own name.
bool placesTheCopy(const LoggedCall& call) {
    return (oneOf(call.name, links) || oneOf(call.name, renames)) &&
           isCopyName(destinationOf(call));
}

// The state the copy is in once `call` has returned, from `before`.
CopyState stateAfter(CopyState before, const LoggedCall& call) {
    if (!call.succeeded) {
        return before;
    }
    const std::string destination = destinationOf(call);
    if (oneOf(call.name, opens) && call.line.find("O_TMPFILE") != std::string::npos) {
        return CopyState::Unnamed;
    }
    if (isTemporaryName(destination) &&
        ((oneOf(call.name, opens) && call.line.find("O_CREAT") != std::string::npos) ||
         oneOf(call.name, links))) {
        return CopyState::Temporary;
    }
    if (placesTheCopy(call)) {
        return CopyState::Placed;
    }
    if (oneOf(call.name, unlinks) && isTemporaryName(destination) &&
        before == CopyState::Temporary) {
        return CopyState::Nothing;
    }
    return before;
}

// A call of the tool's own: the `ordinal`-th of its name after the start-up's.
struct OwnCall {
    std::string name;
    int ordinal;
    std::string line;
    CopyState before;
    CopyState after;
    bool last;  // The run's last call: it leaves the process without returning.
};

std::vector<OwnCall> ownCalls(const std::string& log) {
    std::vector<OwnCall> calls;
    std::map<std::string, int> seen;
    CopyState state = CopyState::Nothing;
    for (const LoggedCall& call : loggedCalls(log)) {
        const CopyState after = stateAfter(state, call);
        const int ordinal = ++seen[call.name] - startUpCalls(call.name);
        if (ordinal > 0) {
            calls.push_back({call.name, ordinal, call.line, state, after, false});
        }
        state = after;
    }
    if (calls.empty()) {
        return calls;
    }
    calls.back().last = true;
    // What follows the verdict, the run's last output, is the runtime's
    // (a coverage build's counts, say) until the process leaves.
    const auto verdict = std::find_if(calls.rbegin(), calls.rend(), [](const OwnCall& call) {
        return call.line.starts_with("write(1,");
    });
    if (verdict != calls.rend() && verdict != calls.rbegin()) {
        calls.erase(verdict.base(), calls.end() - 1);
    }
    return calls;
}

struct SweepSignal {
    int number;
    // Nothing in the tool can run when it arrives, so a temporary name stays.
    bool uncatchable;
};

// SIGKILL ends the process as it enters the call; any other signal arrives
// as the call returns. The call's row is the state that the signal finds.
CopyState stateFound(const OwnCall& call, const SweepSignal& signal) {
    return signal.number == SIGKILL ? call.before : call.after;
}

std::vector<SweepSignal> sweepSignals() {
    std::vector<SweepSignal> signals = {
        {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGSEGV, false}, {SIGBUS, false}};
    for (const int reserved : cLibraryReservedSignals()) {
        // The Linux build catches them by number; POSIX has no name for them.
        signals.push_back({reserved, !toolTarget().linuxExtras});
    }
    signals.push_back({SIGKILL, true});
    return signals;
}

struct SweepRow {
    std::size_t scenario;  // Into scenarios().
    SweepSignal signal;
    CopyState state;
};

void PrintTo(const SweepRow& row, std::ostream* out) {
    *out << scenarios()[row.scenario].name << " " << signalName(row.signal.number) << " "
         << nameOf(row.state);
}

std::string whySweepsCannotRun() {
    if (std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        return why;
    }
    if (toolTarget().sanitized) {
        return "the sanitizers' runtime makes most of the calls and handles the fault signals; "
               "the optimized build sweeps the tool's own";
    }
    return {};
}

// strace's arguments for every run of the sweep: strings long enough for
// the names, and the environment of a run that a signal may end.
std::vector<std::string> sweepArguments() {
    // The fault signals are the tool's own to handle, not AddressSanitizer's;
    // strace sets this for the tool alone, over what runTraced sets.
    return {"-s", "256", "-E",
            "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"};
}

ToolRun sweepRun(const fs::path& directory) {
    // Signals that dump core would leave the core file too.
    return {.directory = directory, .setUpChild = [] {
                const rlimit noCore{0, 0};
                return ::setrlimit(RLIMIT_CORE, &noCore) == 0 && defaultCLibraryReservedSignals();
            }};
}

// The signal that ended the traced tool, 0 if none did. strace ends itself
// with it, so that its caller sees it; but the C library keeps its own
// signals from it as from any program, and strace exits with 128 and the
// signal's number instead, having logged that the tool was killed.
int endingSignal(const TracedResult& traced) {
    if (traced.result.signal != 0) {
        return traced.result.signal;
    }
    if (traced.result.exitStatus > 128 &&
        traced.log.find("\n+++ killed by ") != std::string::npos) {
        return traced.result.exitStatus - 128;
    }
    return 0;
}

// What was wrong after the signal came at `call`; empty if nothing was.
std::vector<std::string> faultsAfter(const Scenario& scenario, const SweepSignal& signal,
                                     const OwnCall& call, const TracedResult& traced,
                                     const TracedResult& listing, const fs::path& directory) {
    std::vector<std::string> faults;
    const ToolResult& result = traced.result;
    int reached = 0;
    bool placed = false;
    bool perhapsPlaced = false;
    for (const LoggedCall& logged : loggedCalls(traced.log)) {
        reached += logged.name == call.name ? 1 : 0;
        placed |= placesTheCopy(logged) && logged.succeeded;
        perhapsPlaced |= placesTheCopy(logged) && logged.unfinished;
    }
    if (reached < startUpCalls(call.name) + call.ordinal) {
        faults.emplace_back("the run never made the call");
    }
    const bool exitedAtTheEnd =
        call.last && result.exitStatus == scenario.exitStatus && result.output == scenario.output;
    if (endingSignal(traced) != signal.number && !exitedAtTheEnd) {
        faults.push_back("ended by signal " + std::to_string(endingSignal(traced)) +
                         ", exit status " + std::to_string(result.exitStatus) + " (output \"" +
                         result.output + "\", errors \"" + result.errors + "\")");
    }
    if (!listing.result.output.starts_with(result.output)) {
        faults.push_back("printed \"" + result.output + "\", not the start of the run's output");
    }
    if (readFile(directory / "ZEDEV.DAT") != scenario.data) {
        faults.emplace_back("the data file changed");
    }
    const std::optional<std::string> copy = readFile(directory / copyName);
    const bool earlierKept = copy == scenario.earlierCopy &&
                             (copy || !fs::exists(fs::symlink_status(directory / copyName)));
    const bool newCopy = copy == scenario.copy;
    if (placed ? !newCopy : !(earlierKept || (perhapsPlaced && newCopy))) {
        faults.push_back(
            copyName + (copy ? " holds \"" + *copy + "\"" : " is not a file") +
            (placed ? ", not the new copy it was given" : ", not what it held before the run"));
    }
    std::set<std::string> left = listTree(directory);
    left.erase("ZEDEV.DAT");
    left.erase(copyName);
    const bool residueExcused = signal.uncatchable && (call.before == CopyState::Temporary ||
                                                       call.after == CopyState::Temporary);
    if (residueExcused && left.size() == 1 && isTemporaryName(*left.begin())) {
        left.clear();
    }
    for (const std::string& name : left) {
        faults.push_back("left " + name);
    }
    return faults;
}

// Runs `work(index)` for every index below `count`, on as many threads as
// the machine has processors: each run waits mostly on strace.
template <class Work>
void forEachInParallel(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            work(index);
        }
    };
    std::vector<std::thread> threads(std::max(1U, std::thread::hardware_concurrency()) - 1);
    for (std::thread& thread : threads) {
        thread = std::thread(worker);
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

class SignalSweepTest : public ::testing::TestWithParam<SweepRow> {};

TEST_P(SignalSweepTest, RunEndsByTheSignalWithEveryFileWhole) {
    SKIP_ON_WINDOWS("POSIX signals; Windows has Ctrl+C events instead");
    if (const std::string why = whySweepsCannotRun(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const SweepRow& row = GetParam();
    if (row.state == CopyState::Unnamed && !toolTarget().linuxExtras) {
        GTEST_SKIP() << "only the Linux build makes a file without a name; this one gives the "
                        "copy a temporary name from the start";
    }
    const Scenario& scenario = scenarios()[row.scenario];
    const std::vector<std::string> arguments = sweepArguments();

    // The run that lists the calls, made again where strace itself failed.
    std::optional<TemporaryDirectory> listed;
    TracedResult listing;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        listed.emplace();
        arrange(scenario, listed->path());
        listing = runTraced(sweepRun(listed->path()), arguments);
        if (!listing.log.empty() && !listing.result.errors.starts_with("strace: ")) {
            break;
        }
    }
    ASSERT_EQ(listing.result.output, scenario.output);
    ASSERT_EQ(listing.result.exitStatus, scenario.exitStatus);
    ASSERT_EQ(readFile(listed->path() / copyName), scenario.copy);
    std::vector<OwnCall> calls;
    for (const OwnCall& call : ownCalls(listing.log)) {
        if (stateFound(call, row.signal) == row.state) {
            calls.push_back(call);
        }
    }
    if (calls.empty()) {
        GTEST_SKIP() << "this build makes no call " << describe(row.state)
                     << " in this case (as its traced run shows)";
    }

    std::vector<std::vector<std::string>> faults(calls.size());
    forEachInParallel(calls.size(), [&](std::size_t index) {
        const OwnCall& call = calls[index];
        std::vector<std::string> injection = arguments;
        const std::vector<std::string> signal = injectionArguments(
            {{call.name, "signal=" + std::to_string(row.signal.number), call.ordinal}});
        injection.insert(injection.end(), signal.begin(), signal.end());
        // Off the test's own thread, a failure to set a run up is one more fault.
        try {
            // strace itself now and then loses its tracee as a signal it
            // sent is delivered ("Unexpected wait status"), or logs nothing:
            // that run says nothing of the tool, and is made again, the
            // last time with the fault required to take effect.
            constexpr int attempts = 3;
            for (int attempt = 1;; ++attempt) {
                const TemporaryDirectory directory;
                arrange(scenario, directory.path());
                const bool last = attempt == attempts;
                const TracedResult traced =
                    runTraced(sweepRun(directory.path()), injection,
                              last ? FaultReach::Reached : FaultReach::Probed);
                const bool tracerFailed =
                    traced.log.empty() || traced.result.errors.starts_with("strace: ");
                if (!last && tracerFailed) {
                    continue;
                }
                faults[index] =
                    faultsAfter(scenario, row.signal, call, traced, listing, directory.path());
                break;
            }
        } catch (const std::exception& error) {
            faults[index] = {std::string("the run could not be made: ") + error.what()};
        }
    });

    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (faults[index].empty()) {
            continue;
        }
        std::string found;
        for (const std::string& fault : faults[index]) {
            found += "\n  " + fault;
        }
        ADD_FAILURE() << signalName(row.signal.number) << " at the tool's " << calls[index].name
                      << " #" << calls[index].ordinal << ", " << describe(row.state) << ":\n  "
                      << calls[index].line << found;
    }
}

std::vector<SweepRow> rowsOf(const char* scenarioName) {
    std::size_t scenario = 0;
    while (scenarios()[scenario].name != std::string(scenarioName)) {
        ++scenario;
    }
    std::vector<SweepRow> rows;
    for (const SweepSignal& signal : sweepSignals()) {
        for (const CopyState state :
             {CopyState::Nothing, CopyState::Unnamed, CopyState::Temporary, CopyState::Placed}) {
            rows.push_back({scenario, signal, state});
        }
    }
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<SweepRow>& info) {
    return signalName(info.param.signal.number) + nameOf(info.param.state);
}

INSTANTIATE_TEST_SUITE_P(ValidFile, SignalSweepTest, ::testing::ValuesIn(rowsOf("ValidFile")),
                         rowName);
INSTANTIATE_TEST_SUITE_P(ValidFileWithEarlierCopy, SignalSweepTest,
                         ::testing::ValuesIn(rowsOf("ValidFileWithEarlierCopy")), rowName);
INSTANTIATE_TEST_SUITE_P(DamagedFile, SignalSweepTest, ::testing::ValuesIn(rowsOf("DamagedFile")),
                         rowName);
INSTANTIATE_TEST_SUITE_P(DamagedFileWithEarlierCopy, SignalSweepTest,
                         ::testing::ValuesIn(rowsOf("DamagedFileWithEarlierCopy")), rowName);

// A signal the caller chose to ignore (nohup, say) stays ignored once the
// clean-up's handlers are in place. Delivered at the directory's sync, when
// every build has set them, it changes nothing of the run.
// A signal the caller ignores stays ignored once the clean-up is in place:
// one that comes while the copy has a temporary name ends nothing. The C
// library's own signals (32 and 33) are ignored only through the kernel,
// as its sigaction refuses them.
class IgnoredSignalTest : public ::testing::TestWithParam<int> {};

bool ignoreThroughTheKernel(int signalNumber) {
    // The kernel's record of an action: its handler first, then nothing set.
    alignas(16) std::array<unsigned long, 8> action{};
    action[0] = reinterpret_cast<unsigned long>(SIG_IGN);  // NOLINT
    return ::syscall(SYS_rt_sigaction, signalNumber, action.data(), nullptr, 64 / 8) == 0;
}

TEST_P(IgnoredSignalTest, StaysIgnoredOnceTheCleanUpIsInPlace) {
    SKIP_ON_WINDOWS("POSIX signals; Windows has Ctrl+C events instead");
    if (const std::string why = whyTheToolCannotBeTraced(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const int signalNumber = GetParam();
    const Scenario& scenario = scenarios()[1];  // A valid file with an earlier copy.
    const TemporaryDirectory directory;
    arrange(scenario, directory.path());
    const ToolRun run{.directory = directory.path(), .setUpChild = [signalNumber] {
                          return ignoreThroughTheKernel(signalNumber);
                      }};

    const TracedResult traced =
        runWithFaults(run, {{"fsync", "signal=" + std::to_string(signalNumber), 2}});

    EXPECT_EQ(traced.result.signal, 0);
    EXPECT_EQ(traced.result.exitStatus, scenario.exitStatus);
    EXPECT_EQ(traced.result.output, scenario.output);
    EXPECT_TRUE(readFile(directory.path() / "ZEDEV.DAT") == scenario.data);
    EXPECT_TRUE(readFile(directory.path() / copyName) == scenario.copy);
    EXPECT_EQ(listTree(directory.path()), (std::set<std::string>{"ZEDEV.DAT", copyName}));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignalTest, ::testing::Values(SIGHUP, 32, 33),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return signalName(info.param);
                         });

}  // namespace
}  // namespace rozori::blackbox
