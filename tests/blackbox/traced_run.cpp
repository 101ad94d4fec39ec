#include "traced_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "tool_target.h"

namespace rozori::blackbox {

bool straceWorks() {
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
    static std::map<std::string, bool> known;
    const auto found = known.find(name);
    if (found != known.end()) {
        return found->second;
    }
    // A call strace does not know is an error before anything is traced.
    const std::string command =
        "strace -o /dev/null -qq -e inject=" + name + ":error=EIO:when=65535 true >/dev/null 2>&1";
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
        for (std::string line; std::getline(log, line);) {
            // A call's line begins with its name; strace's notes (signals,
            // the exit) begin otherwise.
            const std::size_t open = line.find('(');
            if (open != std::string::npos && open > 0 && line[0] >= 'a' && line[0] <= 'z') {
                ++calls[line.substr(0, open)];
            }
        }
        return calls;
    }();
    const auto found = counted.find(call);
    return found == counted.end() ? 0 : found->second;
}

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
        calls += line.starts_with(call + "(") ? 1 : 0;
    }
    return calls > startUpCalls(call);
}

RunningTool startHeldAtOwnCall(ToolRun run, const std::string& call, const std::string& traced,
                               const std::filesystem::path& log) {
    run.wrapper = {"strace", "-o", log.string(), "-qq", "-e", "trace=" + traced};
    const std::vector<std::string> holding = injectionArguments({{call, "delay_enter=1500000", 1}});
    run.wrapper.insert(run.wrapper.end(), holding.begin(), holding.end());
    run.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return startBuiltTool(run);
}

bool waitUntilHeld(const std::filesystem::path& log, const std::string& call) {
    for (int wait = 0; wait < 1000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (showsOwnCall(readFile(log).value_or(""), call)) {
            return true;
        }
    }
    return false;
}

TracedResult runTraced(ToolRun run, const std::vector<std::string>& injection) {
    // strace's log goes elsewhere, so that the directory holds only the tool's files.
    const TemporaryDirectory logDirectory;
    const std::filesystem::path log = logDirectory.path() / "strace.log";
    run.wrapper = {"strace", "-o", log.string(), "-qq"};
    run.wrapper.insert(run.wrapper.end(), injection.begin(), injection.end());
    // LeakSanitizer, in a sanitizer build, cannot work under a tracer.
    run.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    TracedResult traced{runBuiltTool(run)};
    traced.log = readFile(log).value_or("");
    traced.injected = traced.log.find("(INJECTED)") != std::string::npos;
    return traced;
}

TracedResult runWithFailedCall(const ToolRun& run, const std::string& call,
                               const std::string& error, int when) {
    return runTraced(run, injectionArguments({{call, "error=" + error, when}}));
}

}  // namespace rozori::blackbox
