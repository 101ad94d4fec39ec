#include "traced_run.h"


#include <cstdlib>
#include <map>

#include "tool_target.h"

namespace rozori::blackbox {

bool straceWorks() {
    static const bool works =
        std::system("strace -o /dev/null -qq true >/dev/null 2>&1") == 0;  // NOLINT(cert-env33-c)
    return works;
}

std::string whyTheToolCannotBeTraced() {
    if (toolTarget().windows || toolTarget().emulated) {
        return "strace would see the emulator's own calls as well as the tool's";
    }
    if (!straceWorks()) {
        return "strace is not installed or cannot trace here";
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
    return runTraced(
        run, {"-e", "inject=" + call + ":error=" + error + ":when=" + std::to_string(when)});
}

}  // namespace rozori::blackbox
