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

// "TERM", "RTMIN7": a name a test may carry.
inline std::string signalName(int signalNumber) {
    if (signalNumber == SIGRTMAX) {
        return "RTMAX";
    }
    if (signalNumber >= SIGRTMIN) {
        return "RTMIN" + std::to_string(signalNumber - SIGRTMIN);
    }
    return sigabbrev_np(signalNumber);
}

}  // namespace rozori::blackbox
