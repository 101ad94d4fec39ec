/*
 * Runs the tool under test in a child process and collects what it prints, how it ended and how
 * much it read and wrote. startBuiltTool sets up a pipe or pseudo-terminal for standard output and
 * a separate pipe for errors, then forks, and execTool turns the child into the tool. The
 * RunningTool it returns holds the parent's ends until finish() drains them and reaps the child,
 * so finish() can be used only once. The remaining code lets a run take place as an unprivileged
 * user and gives tests small file helpers.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tool_target.h"
#include "unnamed_file_refusal.h"

namespace rozori::blackbox {
namespace {

// Reads errno as it stands, so call it straight after the failed call.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// In the child, after fork(): set up and exec the tool, or exit with 127.
[[noreturn]] void execTool(const ToolRun& run, int errorsFd) {
    ::dup2(errorsFd, STDERR_FILENO);
    // Only a pipe run needs this: in a terminal run, login_tty has already made the terminal
    // standard input.
    if (run.device == OutputDevice::Pipe) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
    }
    if (::chdir(run.directory.c_str()) != 0) {
        ::_exit(127);
    }
    if (run.setUpChild && !run.setUpChild()) {
        ::_exit(setupNotPossible);
    }
    // Comes after setUpChild, so that step still runs without the refusal in force.
    if (run.unnamedFilesRefused && !refuseUnnamedFiles()) {
        ::_exit(setupNotPossible);
    }
    for (const auto& [name, value] : run.environment) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // The order is wrapper, launcher, program, arguments: a wrapper of {"strace", "-f"} with no
    // launcher gives "strace -f tool args", and execvp starts strace.
    std::vector<std::string> words = run.wrapper;
    if (!toolTarget().launcher.empty()) {
        words.push_back(toolTarget().launcher);
    }
    words.push_back(run.program.empty() ? toolTarget().tool : run.program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    // These pointers lead into the strings of words, which must not change from here on; the extra
    // slot is for the closing null.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Reads both descriptors to their ends. A pseudo-terminal's master reports
// EIO rather than end of file once the child has closed its side.
void drain(int outputFd, int errorsFd, ToolResult& result) {
    // Both are watched at once, because a child blocked on a full error pipe would never end its
    // output, and the other way round.
    pollfd fds[2] = {{outputFd, POLLIN, 0}, {errorsFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        for (int index = 0; index < 2; ++index) {
            if (fds[index].fd < 0 || fds[index].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = ::read(fds[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(fds[index].fd);
                // Every read error but EINTR counts as the end, which covers a terminal's EIO.
                // poll skips negative descriptors, so the other one can go on alone.
                fds[index].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

RunningTool startBuiltTool(const ToolRun& run) {
    int errorsPipe[2];
    // Close-on-exec keeps the pipe's original descriptors out of the tool; the copies dup2 makes
    // do not carry the flag and survive.
    if (::pipe2(errorsPipe, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    int outputFd = -1;
    int stoppedTerminalFd = -1;
    pid_t child = -1;
    if (run.device == OutputDevice::Pipe) {
        int outputPipe[2];
        if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
            fail("pipe");
        }
        child = ::fork();
        if (child == 0) {
            ::dup2(outputPipe[1], STDOUT_FILENO);
            execTool(run, errorsPipe[1]);
        }
        ::close(outputPipe[1]);
        outputFd = outputPipe[0];
    } else {
        termios raw{};
        ::cfmakeraw(&raw);
        int terminal = -1;
        if (::openpty(&outputFd, &terminal, nullptr, &raw, nullptr) != 0) {
            fail("openpty");
        }
        if (run.device == OutputDevice::StoppedTerminal) {
            ::tcflow(terminal, TCOOFF);
            // The parent closes its terminal descriptor after the fork, so resuming needs this
            // duplicate. Output is suspended before the fork, so the tool cannot get a write in
            // first.
            stoppedTerminalFd = ::fcntl(terminal, F_DUPFD_CLOEXEC, 0);
        }
        child = ::fork();
        if (child == 0) {
            ::close(outputFd);
            ::login_tty(terminal);
            // login_tty has put the terminal on all three standard streams; execTool then moves
            // errors to their own pipe.
            execTool(run, errorsPipe[1]);
        }
        ::close(terminal);
    }
    if (child < 0) {
        fail("fork");
    }
    ::close(errorsPipe[1]);
    return {child, outputFd, errorsPipe[0], stoppedTerminalFd};
}

void RunningTool::sendSignal(int signalNumber) const {
    ::kill(pid_, signalNumber);
}

// Does nothing for other devices or on a second call, so a test may resume early and still call
// finish().
void RunningTool::resumeOutput() {
    if (stoppedTerminalFd_ >= 0) {
        ::tcflow(stoppedTerminalFd_, TCOON);
        ::close(stoppedTerminalFd_);
        stoppedTerminalFd_ = -1;
    }
}

namespace {

// What the exited, not yet reaped child read and handed to writes.
void countInputAndOutput(int pid, ToolResult& result) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its /proc entry stays readable and finish() can still
    // collect its status.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        return;
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    // Reads pairs such as "rchar: 1234" and passes over other keys. If the file cannot be opened,
    // both counts stay empty.
    while (io >> key >> value) {
        if (key == "rchar:") {
            result.bytesRead = value;
        } else if (key == "wchar:") {
            result.bytesWritten = value;
        }
    }
}

}  // namespace

ToolResult RunningTool::finish() {
    ToolResult result;
    // Until the tool is gone, the kept side of a stopped terminal would hold
    // its output open; a tool held stopped at one of its calls goes on.
    resumeOutput();
    continueStopped();
    // Draining precedes waiting, since a child blocked on a full pipe would never exit; counting
    // precedes waitpid, which removes the /proc entry.
    drain(outputFd_, errorsFd_, result);
    countInputAndOutput(pid_, result);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::vector<int> RunningTool::children() const {
    const std::string listed =
        readFile("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children")
            .value_or("");
    std::vector<int> found;
    std::istringstream pids(listed);
    for (int child = 0; pids >> child;) {
        found.push_back(child);
    }
    return found;
}

void RunningTool::continueStopped() const {
    // The process started, and the tool itself where that is its tracer.
    ::kill(pid_, SIGCONT);
    for (const int child : children()) {
        ::kill(child, SIGCONT);
    }
}

ToolResult runBuiltTool(const ToolRun& run) {
    return startBuiltTool(run).finish();
}

namespace {

// True only if all the bits are set; a failed stat counts as no.
bool othersMay(const std::filesystem::path& path, mode_t bits) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & bits) == bits;
}

bool anyUserCanRun(const std::filesystem::path& tool) {
    if (!othersMay(tool, S_IROTH | S_IXOTH)) {
        return false;
    }
    // For /home/a/build/tool this checks /home/a/build, /home/a, /home and /, where the loop ends
    // because the root is its own parent.
    for (std::filesystem::path directory = tool.parent_path();;
         directory = directory.parent_path()) {
        if (!othersMay(directory, S_IXOTH)) {
            return false;
        }
        if (directory == directory.parent_path()) {
            return true;
        }
    }
}

// A directory that others may enter, holding a copy of the tool.
class SharedToolCopy {
  public:
    explicit SharedToolCopy(const std::filesystem::path& tool) {
        namespace fs = std::filesystem;
        constexpr fs::perms open = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
        // mkdtemp makes the directory with mode 0700, so it must be opened to 0755 before others
        // can enter.
        fs::permissions(directory_.path(), open);
        path_ = (directory_.path() / tool.filename()).string();
        fs::copy_file(tool, path_);
        fs::permissions(path_, open);
    }

    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    TemporaryDirectory directory_;
    std::string path_;
};

}  // namespace

const std::string& toolForAnyUser() {
    const std::filesystem::path tool = std::filesystem::absolute(toolTarget().tool);
    if (anyUserCanRun(tool)) {
        return toolTarget().tool;
    }
    // Made on the first call that needs it and shared by later ones.
    static const SharedToolCopy copy(tool);
    return copy.path();
}

// Replaces any program and setUpChild the caller had put in the run.
ToolRun asUnprivilegedUser(ToolRun run) {
    const std::string& tool = toolForAnyUser();
    run.program = tool;
    run.setUpChild = [&tool] {
        constexpr uid_t nobody = 65534;
        // Groups go first and the user last, because after setuid the child may no longer change
        // its groups. Without root, the run keeps the current user.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            return false;
        }
        return ::access(tool.c_str(), X_OK) == 0;
    };
    return run;
}

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp writes the chosen name over the X's, so path_ is taken from the string afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "rozori-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // Taking an error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// "##:##" matches "09:41" but not "9:41", whose length differs.
bool matchesWithDigitWildcards(const std::string& actual, const std::string& pattern) {
    if (actual.size() != pattern.size()) {
        return false;
    }
    for (std::size_t index = 0; index < pattern.size(); ++index) {
        const bool digitWanted = pattern[index] == '#';
        // The cast matters because isdigit is undefined for negative char values.
        if (digitWanted ? std::isdigit(static_cast<unsigned char>(actual[index])) == 0
                        : actual[index] != pattern[index]) {
            return false;
        }
    }
    return true;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directories are listed as well as their contents, as in "sub" and "sub/a.txt"; links to
// directories are named but not entered.
std::set<std::string> listTree(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        names.insert(entry.path().lexically_relative(directory).generic_string());
    }
    return names;
}

}  // namespace rozori::blackbox
