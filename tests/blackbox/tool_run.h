#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rozori::blackbox {

enum class OutputDevice {
    Pipe,
    Terminal,  // A pseudo-terminal in raw mode, so its bytes arrive untouched.
};

struct ToolRun {
    std::filesystem::path directory;
    std::vector<std::string> arguments;
    OutputDevice device = OutputDevice::Pipe;
    // Environment variables to set (a value) or unset (none) for the run.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

struct ToolResult {
    std::string output;
    std::string errors;
    int exitStatus = -1;  // -1 unless the process exited.
    int signal = 0;       // The signal that ended it, if one did.
};

// Runs the built tool and waits for it.
ToolResult runBuiltTool(const ToolRun& run);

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

void writeFile(const std::filesystem::path& path, const std::string& bytes);
// Empty when there is no regular file at `path`.
std::optional<std::string> readFile(const std::filesystem::path& path);
// The names of the entries below `directory`, as paths relative to it.
std::set<std::string> listTree(const std::filesystem::path& directory);

}  // namespace rozori::blackbox
