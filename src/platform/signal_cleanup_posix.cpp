#include "platform/signal_cleanup_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>

namespace rozori {
namespace {

constexpr std::array<int, 4> endingSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A signal handler can reach nothing but static storage; this is the one
// place the tool keeps any. The name is copied in, so the handler never
// follows a pointer into memory that may be changing.
struct PendingFile {
    volatile sig_atomic_t armed = 0;
    int directoryFd = -1;
    char name[256] = {};
};
PendingFile pendingFile;
std::array<struct sigaction, endingSignals.size()> previousActions{};

extern "C" void removePendingFileAndEnd(int signalNumber) {
    if (pendingFile.armed != 0) {
        ::unlinkat(pendingFile.directoryFd, pendingFile.name, 0);
        pendingFile.armed = 0;
    }
    // SA_RESETHAND has put back the default action; the signal stays blocked
    // until this handler returns, and then ends the process with its status.
    ::raise(signalNumber);
}

sigset_t endingSignalSet() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signalNumber : endingSignals) {
        ::sigaddset(&set, signalNumber);
    }
    return set;
}

}  // namespace

void armSignalCleanup(int directoryFd, const char* fileName) {
    pendingFile.directoryFd = directoryFd;
    std::strncpy(pendingFile.name, fileName, sizeof pendingFile.name - 1);
    pendingFile.armed = 1;
    struct sigaction action {};
    action.sa_handler = removePendingFileAndEnd;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = endingSignalSet();
    for (std::size_t index = 0; index < endingSignals.size(); ++index) {
        struct sigaction previous {};
        ::sigaction(endingSignals[index], nullptr, &previous);
        previousActions[index] = previous;
        // A signal the caller chose to ignore (nohup, say) stays ignored.
        if (previous.sa_handler != SIG_IGN) {
            ::sigaction(endingSignals[index], &action, nullptr);
        }
    }
}

void disarmSignalCleanup() {
    pendingFile.armed = 0;
    for (std::size_t index = 0; index < endingSignals.size(); ++index) {
        ::sigaction(endingSignals[index], &previousActions[index], nullptr);
    }
}

SignalBlock::SignalBlock() {
    const sigset_t block = endingSignalSet();
    ::sigprocmask(SIG_BLOCK, &block, &saved_);
}

SignalBlock::~SignalBlock() {
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace rozori
