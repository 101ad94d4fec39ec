#pragma once

#include <csignal>

namespace rozori {

// While armed, a signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGPIPE)
// first removes the named file in the given directory, then ends the process
// as it would have without the tool's handler. Only one file is armed at a
// time: the copy being written.
void armSignalCleanup(int directoryFd, const char* fileName);
void disarmSignalCleanup();

// Holds those signals back for as long as it lives, so that a file's name and
// the cleanup that knows it change together.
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
