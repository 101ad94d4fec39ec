#include "traced_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "tool_target.h"

namespace rozori::blackbox {

// How a run is held at its call, for as long as the test needs, however
// busy the machine: the call is not made but fails as interrupted, and the
// tool is stopped as it returns; once the test lets it go on (finish()),
// it makes the call again, as it makes every interrupted call again.
constexpr const char* heldFor = "error=EINTR:signal=SIGSTOP";

// Whether strace's log shows the tool stopped where it is held.
bool showsStopped(const std::string& log) {
    return log.find("--- stopped by SIGSTOP ---") != std::string::npos;
}

bool straceWorks() {
    // Tried once by tracing `true`; a missing strace and a forbidden trace both give a nonzero
    // status.
    static const bool works =
        std::system("strace -o /dev/null -qq true >/dev/null 2>&1") == 0;  // NOLINT(cert-env33-c)
    return works;
}

std::string whyTheToolCannotBeTraced() {
    if (toolTarget().windows || toolTarget().emulated) {
        return "needs a native run: strace would see the emulator's calls too";
    }
    if (!straceWorks()) {
        return "needs strace: sudo apt-get install strace";
    }
    return {};
}

bool straceKnowsCall(const std::string& name) {
    // Remembers each answer, so strace is started once per name.
    static std::map<std::string, bool> known;
    const auto found = known.find(name);
    if (found != known.end()) {
        return found->second;
    }
    // A call strace does not know is an error before anything is traced.
    const std::string command =
        "strace -o /dev/null -qq -e inject=" + name + ":error=EIO:when=65535 true >/dev/null 2>&1";
    // Also false when strace itself cannot run.
    const bool knows = std::system(command.c_str()) == 0;  // NOLINT(cert-env33-c)
    known.emplace(name, knows);
    return knows;
}

int startUpCalls(const std::string& call) {
    static const std::map<std::string, int> counted = [] {
        const TemporaryDirectory directory;
        const TracedResult usage = runTraced({.directory = directory.path(),
                                              .arguments = {"/?"},
                                              .environment = {{"NO_COLOR", "1"}}},
                                             {});
        std::map<std::string, int> calls;
        std::istringstream log(usage.log);
        bool shown = false;
        for (std::string line; std::getline(log, line);) {
            // A call's line begins with its name; strace's notes (signals,
            // the exit) begin otherwise.
            const std::size_t open = line.find('(');
            if (open == std::string::npos || open == 0 || line[0] < 'a' || line[0] > 'z') {
                continue;
            }
            // After the usage, the run's one write, only the exit counts: a
            // coverage build writes its counts there with calls of its own,
            // which a real run makes after its work too.
            const std::string name = line.substr(0, open);
            if (!shown || name == "exit_group") {
                ++calls[name];
            }
            shown = shown || name == "write";
        }
        return calls;
    }();
    const auto found = counted.find(call);
    return found == counted.end() ? 0 : found->second;
}

// With 5 start-up calls of openat, a `when` of 2 gives "when=7", and 0 gives "when=6+", which
// spares the start-up and hits all that follow. A list such as "openat,write" becomes two "-e"
// pairs, each with its own count.
std::vector<std::string> injectionArguments(const std::vector<OwnCallFault>& faults) {
    std::vector<std::string> arguments;
    for (const OwnCallFault& fault : faults) {
        std::istringstream calls(fault.calls);
        for (std::string call; std::getline(calls, call, ',');) {
            // "when=N+" is the N-th call and every one after it.
            const int first = startUpCalls(call) + std::max(fault.when, 1);
            arguments.insert(arguments.end(), {"-e", "inject=" + call + ":" + fault.effect +
                                                         ":when=" + std::to_string(first) +
                                                         (fault.when == 0 ? "+" : "")});
        }
    }
    return arguments;
}

bool showsOwnCall(const std::string& log, const std::string& call) {
    int calls = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The "(" keeps "open" from also counting "openat".
        calls += line.starts_with(call + "(") ? 1 : 0;
    }
    return calls > startUpCalls(call);
}

RunningTool startHeldAtOwnCall(ToolRun run, const std::string& call, const std::string& traced,
                               const std::filesystem::path& log) {
    run.wrapper = {"strace", "-o", log.string(), "-qq", "-e", "trace=" + traced};
    const std::vector<std::string> holding = injectionArguments({{call, heldFor, 1}});
    run.wrapper.insert(run.wrapper.end(), holding.begin(), holding.end());
    run.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return startBuiltTool(run);
}

bool waitUntilHeld(const std::filesystem::path& log, const std::string& call) {
    for (int wait = 0; wait < 1000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string shown = readFile(log).value_or("");
        if (showsOwnCall(shown, call) && showsStopped(shown)) {
            return true;
        }
    }
    ADD_FAILURE() << "the run was never held: it made no " << call << " call of its own";
    return false;
}

namespace {

// The text of one of strace's `-e` arguments after `name=`, if it is one:
// "-e", "inject=..." as two arguments, or "-einject=...", "--inject=...".
std::optional<std::string> qualifier(const std::string& argument, const std::string& name) {
    std::string_view text = argument;
    for (const std::string_view prefix : {"--", "-e"}) {
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            break;
        }
    }
    if (!text.starts_with(name + "=")) {
        return std::nullopt;
    }
    return std::string(text.substr(name.size() + 1));
}

// One injection, and what strace's log shows where it took effect.
struct InjectionShown {
    std::string given;               // As the row gave it, for the message.
    std::vector<std::string> calls;  // strace's names of the calls it applies to.
    // On the call's line: "(INJECTED" for an error or a return value (and
    // "(INJECTED: args, retval)" where its arguments were written too),
    // "(DELAYED)" for a delay. A signal alone shows on a line of its own.
    std::string mark;
};

InjectionShown injectionOf(const std::string& given) {
    InjectionShown injection{"inject=" + given, {}, "(INJECTED"};
    std::istringstream calls(given.substr(0, given.find(':')));
    for (std::string call; std::getline(calls, call, ',');) {
        injection.calls.push_back(call);
    }
    const bool changesTheResult = given.find(":error=") != std::string::npos ||
                                  given.find(":retval=") != std::string::npos ||
                                  given.find(":poke_") != std::string::npos;
    if (!changesTheResult && given.find(":delay_") != std::string::npos) {
        injection.mark = "(DELAYED)";
    } else if (!changesTheResult && given.find(":signal=") != std::string::npos) {
        // The fault signals carry an address after it; SIGKILL shows only
        // as the end it brings ("+++ killed by SIGKILL +++").
        injection.mark = "si_code=SI_KERNEL";
    }
    return injection;
}

bool tookEffect(const InjectionShown& injection, const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool signalled = injection.mark.starts_with("si_code");
        if (signalled && line.starts_with("+++ killed by SIGKILL ")) {
            return true;
        }
        if (line.find(injection.mark) == std::string::npos) {
            continue;
        }
        if (signalled && line.starts_with("--- ")) {
            return true;
        }
        for (const std::string& call : injection.calls) {
            if (line.starts_with(call + "(")) {
                return true;
            }
        }
    }
    return false;
}

// Runs the tool under strace with `arguments`, and checks each of
// `injections` against the log as `reach` says.
TracedResult traceRun(ToolRun run, std::vector<std::string> arguments,
                      const std::vector<InjectionShown>& injections, FaultReach reach) {
    for (std::string& argument : arguments) {
        // Only the calls it names are logged, and the injected ones must be.
        if (const std::optional<std::string> traced = qualifier(argument, "trace")) {
            std::string widened = *traced;
            for (const InjectionShown& injected : injections) {
                for (const std::string& call : injected.calls) {
                    widened += "," + call;
                }
            }
            argument.replace(argument.size() - traced->size(), traced->size(), widened);
        }
    }
    // strace's log goes elsewhere, so that the directory holds only the tool's files.
    const TemporaryDirectory logDirectory;
    const std::filesystem::path log = logDirectory.path() / "strace.log";
    run.wrapper = {"strace", "-o", log.string(), "-qq"};
    run.wrapper.insert(run.wrapper.end(), arguments.begin(), arguments.end());
    // LeakSanitizer, in a sanitizer build, cannot work under a tracer.
    run.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    TracedResult traced{runBuiltTool(run)};
    traced.log = readFile(log).value_or("");
    traced.injected = traced.log.find("(INJECTED") != std::string::npos;
    for (const InjectionShown& injected : injections) {
        const bool effect = tookEffect(injected, traced.log);
        if (reach == FaultReach::Reached && !effect) {
            ADD_FAILURE() << "the run never reached the fault it names: strace's log shows no "
                          << injected.mark << " for " << injected.given << "\n"
                          << traced.log;
        }
        if (reach == FaultReach::NeverMade && effect) {
            ADD_FAILURE() << "the run made the call it should do without: " << injected.given
                          << " took effect\n"
                          << traced.log;
        }
    }
    return traced;
}

}  // namespace

TracedResult runTraced(ToolRun run, const std::vector<std::string>& arguments, FaultReach reach) {
    std::vector<InjectionShown> injections;
    for (const std::string& argument : arguments) {
        if (const std::optional<std::string> given = qualifier(argument, "inject")) {
            injections.push_back(injectionOf(*given));
        }
    }
    return traceRun(std::move(run), arguments, injections, reach);
}

TracedResult runWithFaults(ToolRun run, const std::vector<OwnCallFault>& faults, FaultReach reach) {
    std::vector<InjectionShown> injections;
    injections.reserve(faults.size());
    for (const OwnCallFault& fault : faults) {
        // Each name is counted on its own; the fault takes effect under one of them.
        injections.push_back(injectionOf(fault.calls + ":" + fault.effect + ":when=" +
                                         (fault.when == 0 ? "every" : std::to_string(fault.when))));
    }
    return traceRun(std::move(run), injectionArguments(faults), injections, reach);
}

TracedResult runWithFailedCall(const ToolRun& run, const std::string& call,
                               const std::string& error, int when, FaultReach reach) {
    return runWithFaults(run, {{call, "error=" + error, when}}, reach);
}

std::optional<LoggedCall> findCall(const std::string& log,
                                   const std::function<bool(const std::string& line)>& picks) {
    std::map<std::string, int> calls;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // A call's line begins with its name; strace's notes (signals, the
        // exit) begin otherwise.
        const std::size_t open = line.find('(');
        if (open == std::string::npos || open == 0 || line[0] < 'a' || line[0] > 'z') {
            continue;
        }
        std::string name = line.substr(0, open);
        const int number = ++calls[name];
        if (picks(line)) {
            return LoggedCall{std::move(name), number, line};
        }
    }
    return std::nullopt;
}

int descriptorReturned(const std::string& line) {
    const std::size_t equals = line.rfind(") = ");
    if (equals == std::string::npos) {
        return -1;
    }
    const std::string result = line.substr(equals + 4);
    if (result.empty() || result[0] < '0' || result[0] > '9') {
        return -1;
    }
    return std::stoi(result);
}

std::optional<LoggedCall> pickFromARun(
    ToolRun run, const std::function<void(const std::filesystem::path&)>& arrange,
    const CallPicker& pick, const std::filesystem::path& firstRunIn) {
    const TemporaryDirectory temporary;
    run.directory = temporary.path();
    if (!firstRunIn.empty()) {
        run.directory = firstRunIn / "first run";
        std::filesystem::create_directory(run.directory);
    }
    arrange(run.directory);
    const TracedResult traced = runTraced(run, {});
    std::optional<LoggedCall> found = pick(traced.log);
    if (!found) {
        ADD_FAILURE() << "the run made no call of the kind the test picks\n" << traced.log;
    }
    return found;
}

namespace {

// The tool under strace, which does `effect` at `call` and logs calls of
// that name to `log`.
RunningTool startWithEffectAt(ToolRun run, const LoggedCall& call, const std::filesystem::path& log,
                              const std::string& effect) {
    run.wrapper = {"strace",
                   "-o",
                   log.string(),
                   "-qq",
                   "-e",
                   "trace=" + call.name,
                   "-e",
                   "inject=" + call.name + ":" + effect + ":when=" + std::to_string(call.number)};
    run.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return startBuiltTool(run);
}

}  // namespace

RunningTool startHeldAt(ToolRun run, const LoggedCall& call, const std::filesystem::path& log) {
    return startWithEffectAt(std::move(run), call, log, heldFor);
}

RunningTool startStoppedAfter(ToolRun run, const LoggedCall& call,
                              const std::filesystem::path& log) {
    return startWithEffectAt(std::move(run), call, log, "signal=SIGSTOP");
}

bool waitUntilHeldAt(const std::filesystem::path& log, const LoggedCall& call) {
    for (int wait = 0; wait < 1000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int calls = 0;
        const std::string shown = readFile(log).value_or("");
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            calls += line.starts_with(call.name + "(") ? 1 : 0;
        }
        if (calls >= call.number && showsStopped(shown)) {
            return true;
        }
    }
    ADD_FAILURE() << "the run was never held: it made no call as the one picked, " << call.line;
    return false;
}

TracedResult runWithPickedCall(const ToolRun& run,
                               const std::function<void(const std::filesystem::path&)>& arrange,
                               const CallPicker& pick, const std::string& effect,
                               const std::filesystem::path& firstRunIn) {
    const std::optional<LoggedCall> found = pickFromARun(run, arrange, pick, firstRunIn);
    if (!found) {
        return {};
    }
    arrange(run.directory);
    TracedResult traced = runTraced(run, {"-e", "inject=" + found->name + ":" + effect +
                                                    ":when=" + std::to_string(found->number)});
    const std::optional<LoggedCall> failed = pick(traced.log);
    EXPECT_TRUE(failed && failed->number == found->number &&
                failed->line.find("(INJECTED") != std::string::npos)
        << "the call failed is not the one picked, " << found->line << "\n"
        << traced.log;
    return traced;
}

bool isStatusCall(const std::string& line) {
    for (const char* name :
         {"fstat(", "fstat64(", "newfstatat(", "fstatat64(", "statx(", "lstat(", "lstat64("}) {
        if (line.starts_with(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace rozori::blackbox
