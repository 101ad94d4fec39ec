#pragma once

#include <csignal>
#include <string_view>

namespace rozori {

// What a signal that ends the process must still do first: remove the named
// temporary copy, if one is armed, and put the terminal's colour back, if the
// tool changed it. The process then ends by that signal, as it would have
// without the tool's handler. These are the one piece of static storage the
// tool keeps, since a signal handler can reach nothing else.
void armFileRemoval(int directoryFd, const char* fileName);
void disarmFileRemoval();
void armConsoleReset(int fd, std::string_view bytes);

// A file-size limit then comes back as a failed write (EFBIG), which the run
// reports, instead of ending the process with no word.
void ignoreFileSizeSignal();

// Holds back every signal that ends the process (but those that only a
// fault raises) for as long as it lives, so that a file's name and the
// cleanup that knows it change together.
class SignalBlock {
  public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t saved_{};
};

}  // namespace rozori
