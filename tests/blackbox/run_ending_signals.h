#pragma once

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
