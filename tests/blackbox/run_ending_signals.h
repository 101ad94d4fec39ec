#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

// The signals that end a run by their default action, for the rows that end
// one at a chosen moment. SIGKILL is apart: nothing can clean up after it.
namespace rozori::blackbox {

inline std::vector<int> runEndingSignals() {
    return {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,       SIGFPE,
            SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,  SIGSTKFLT,    SIGXCPU,
            SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
}

// The real-time signals below SIGRTMIN, which the C library keeps for its
// threads (32 and 33 with glibc): no name of POSIX reaches them, but each
// ends a process that has not asked for it by its number.
inline std::vector<int> cLibraryReservedSignals() {
    std::vector<int> reserved;
#ifdef __SIGRTMIN
    for (int signalNumber = __SIGRTMIN; signalNumber < SIGRTMIN; ++signalNumber) {
        reserved.push_back(signalNumber);
    }
#endif
    return reserved;
}

// Puts back the default action of the C library's own signals, for a child
// about to run the tool. A program started by a C library's posix_spawn (as
// make and ninja start theirs, and so the tests under a package build) gets
// them ignored, and an ignored signal ends nothing. The C library sets no
// action on them, so the kernel is asked directly; all zero bytes are the
// default action on every processor. Async-signal-safe.
inline bool defaultCLibraryReservedSignals() {
#ifdef __SIGRTMIN
    const std::array<unsigned char, 64> defaultAction{};
    for (int signalNumber = __SIGRTMIN; signalNumber < SIGRTMIN; ++signalNumber) {
        if (::syscall(SYS_rt_sigaction, signalNumber, defaultAction.data(), nullptr, 64 / 8) != 0) {
            return false;
        }
    }
#endif
    return true;
}

// "TERM", "RTMIN7", "SIG32": a name a test may carry.
inline std::string signalName(int signalNumber) {
    if (signalNumber == SIGRTMAX) {
        return "RTMAX";
    }
    if (signalNumber >= SIGRTMIN) {
        return "RTMIN" + std::to_string(signalNumber - SIGRTMIN);
    }
    const char* const name = sigabbrev_np(signalNumber);
    return name != nullptr ? name : "SIG" + std::to_string(signalNumber);
}

}  // namespace rozori::blackbox
