#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rozori::blackbox {

enum class OutputDevice {
    Pipe,
    Terminal,  // A pseudo-terminal in raw mode, so its bytes arrive untouched.
    // A terminal whose output is suspended (as by Ctrl-S): the tool's first
    // write blocks, which holds it in the middle of its run.
    StoppedTerminal,
};

// Exit status a child setup step uses to say it could not be done here.
inline constexpr int setupNotPossible = 125;

struct ToolRun {
    std::filesystem::path directory = {};
    std::vector<std::string> arguments = {};
    OutputDevice device = OutputDevice::Pipe;
    // Environment variables to set (a value) or unset (none) for the run.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
    // Runs in the child just before the tool starts: to change user, limits
    // or umask. Returning false ends the child with setupNotPossible.
    std::function<bool()> setUpChild = {};
    // A command to run the tool under (strace, say), with its arguments.
    std::vector<std::string> wrapper = {};
    // Every file system refuses files without a name, as FAT does.
    bool unnamedFilesRefused = false;
    // A program to run in the tool's place, under the target's launcher.
    std::string program = {};
};

struct ToolResult {
    std::string output;
    std::string errors;
    int exitStatus = -1;  // -1 unless the process exited.
    int signal = 0;       // The signal that ended it, if one did.
    // All it read, and all it handed to writes and copies, console output
    // included, where the system keeps count (Linux's /proc/PID/io).
    std::optional<std::uint64_t> bytesRead;
    std::optional<std::uint64_t> bytesWritten;
};

// The built tool, started and not yet waited for.
class RunningTool {
  public:
    RunningTool(int pid, int outputFd, int errorsFd, int stoppedTerminalFd)
        : pid_(pid),
          outputFd_(outputFd),
          errorsFd_(errorsFd),
          stoppedTerminalFd_(stoppedTerminalFd) {}
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    [[nodiscard]] int pid() const { return pid_; }
    void sendSignal(int signalNumber) const;
    // Lets a stopped terminal show output again.
    void resumeOutput();
    // Lets it go on where it is stopped (held at a call by its tracer),
    // then reads all it prints and waits for it to end.
    ToolResult finish();

    // The processes it started itself: the tool, where it runs under a
    // tracer or a launcher.
    [[nodiscard]] std::vector<int> children() const;

  private:
    void continueStopped() const;

    int pid_;
    int outputFd_;
    int errorsFd_;
    int stoppedTerminalFd_;  // The terminal's own side, kept to resume it; -1 otherwise.
};

RunningTool startBuiltTool(const ToolRun& run);
ToolResult runBuiltTool(const ToolRun& run);

// The tool under test where any user can run it: the tool itself when every
// directory above it lets others through and others may read and run it,
// and otherwise a copy of it in a directory of its own that they may enter
// (a tree cloned into a private home, say, keeps them out of the build).
// Call it before forking: the copy is made once, and removed at exit.
const std::string& toolForAnyUser();

// `run` as a user that permissions apply to: as the user nobody when the
// tests run as root, from a copy of the tool that the user can reach. The
// run ends with setupNotPossible where that user cannot be had, or cannot
// run the tool even so (a temporary directory mounted noexec).
ToolRun asUnprivilegedUser(ToolRun run);

// A fresh directory, removed with all it holds when the object goes away.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Whether `actual` is `pattern` with each '#' a digit, for output that shows
// the time and date.
bool matchesWithDigitWildcards(const std::string& actual, const std::string& pattern);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
// Empty when there is no regular file at `path` (a link to one does not count).
std::optional<std::string> readFile(const std::filesystem::path& path);
// The names of the entries below `directory`, as paths relative to it.
std::set<std::string> listTree(const std::filesystem::path& directory);

// Asks `seen` every 10 ms, ten seconds at most, until it holds; whether it
// did. The bound only keeps a row that goes wrong from hanging: what the run
// does decides the row, never how long it took.
template <class Condition>
bool pollUntil(Condition seen) {
    for (int wait = 0; wait < 1000; ++wait) {
        if (seen()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen();
}

}  // namespace rozori::blackbox
