#include "platform/abnormal_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix/file_descriptor.h"
#include "platform/posix/reserved_signals.h"

namespace rozori {
namespace {

// Every signal whose default action ends the process and that a handler
// can catch. SIGXFSZ is ignored instead (by the file system, so that a
// file-size limit comes back as a failed write); SIGKILL cannot be caught, which is
// why the copy has no name while it is written wherever the system allows.
// Those that not every system has are each asked for by name.
constexpr int namedEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Raised by faults in the tool itself: blocking them would turn a fault
// into an immediate kill.
bool raisedByFaults(int signalNumber) {
#ifdef SIGEMT
    if (signalNumber == SIGEMT) {
        return true;
    }
#endif
    return signalNumber == SIGILL || signalNumber == SIGTRAP || signalNumber == SIGBUS ||
           signalNumber == SIGFPE || signalNumber == SIGSEGV || signalNumber == SIGSYS;
}

template <class Visit>
void forEachEndingSignal(Visit visit) {
    for (const int signalNumber : namedEndingSignals) {
        visit(signalNumber);
    }
    // Real-time signals, where the system has them (Linux, FreeBSD; not
    // macOS). Linux's C library keeps the first few for itself and starts
    // SIGRTMIN after them.
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        visit(signalNumber);
    }
#endif
}

// Copied in, so that the handler never follows a pointer into memory that
// may be changing.
// The same record as Windows' clean-up keeps, field for field where the two
// systems have the same things to put back.
struct PendingCleanup {
    volatile sig_atomic_t copyArmed = 0;
    int copyDirectory = -1;  // Holds `copyName`.
    char copyName[256] = {};
    volatile sig_atomic_t consoleArmed = 0;
    int output = -1;  // Where the colour reset is written.
    char reset[16] = {};
    std::size_t resetLength = 0;
    bool handlersInstalled = false;
};
PendingCleanup pending;

sigset_t blockableEndingSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    forEachEndingSignal([&set](int signalNumber) {
        if (!raisedByFaults(signalNumber)) {
            ::sigaddset(&set, signalNumber);
        }
    });
    return set;
}

void removePendingFile() {
    if (pending.copyArmed != 0) {
        ::unlinkat(pending.copyDirectory, pending.copyName, 0);
        pending.copyArmed = 0;
    }
}

void resetConsole() {
    if (pending.consoleArmed != 0) {
        pending.consoleArmed = 0;
        // What cannot be written is lost: the process is ending.
        (void)writeAll(pending.output, std::string_view(pending.reset, pending.resetLength));
    }
}

extern "C" void cleanUpAndEnd(int signalNumber) {
    const int savedErrno = errno;
    removePendingFile();
    // With the copy gone, a second signal may end the process at once: the
    // colour reset can wait on a terminal whose output is suspended.
    const sigset_t others = blockableEndingSignals();
    ::sigprocmask(SIG_UNBLOCK, &others, nullptr);
    resetConsole();
    errno = savedErrno;
    // SA_RESETHAND has put back the default action, so this ends the process
    // with the signal's own status. The C library refuses to raise a signal
    // it keeps for itself; the kernel sends it all the same.
    if (::raise(signalNumber) != 0) {
        ::kill(::getpid(), signalNumber);
    }
}

// Gives `signalNumber` the tool's `action` in one call that also tells the
// action it replaces: a signal the caller chose to ignore (nohup, say) gets
// that back, and stays ignored. Whether the tool's action stayed.
bool takeOver(int signalNumber, const struct sigaction& action) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, &action, &previous) != 0) {
        return false;
    }
    if (previous.sa_handler != SIG_DFL) {
        ::sigaction(signalNumber, &previous, nullptr);
        return false;
    }
    return true;
}

void installHandlers() {
    if (pending.handlersInstalled) {
        return;
    }
    pending.handlersInstalled = true;
    struct sigaction action {};
    action.sa_handler = cleanUpAndEnd;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = blockableEndingSignals();
    // Held back meanwhile: an ignored signal that came while its handler was
    // briefly the tool's is dropped when it is ignored again.
    sigset_t everything;
    sigset_t saved;
    ::sigfillset(&everything);
    ::sigprocmask(SIG_BLOCK, &everything, &saved);
    int handled = 0;
    forEachEndingSignal([&action, &handled](int signalNumber) {
        if (takeOver(signalNumber, action)) {
            handled = signalNumber;
        }
    });
    if (handled != 0) {
        catchReservedSignalsAs(handled);
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

void armCopyRemoval(const TemporaryCopy& copy) {
    installHandlers();
    pending.copyArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending.copyDirectory = copy.directory;
    const std::size_t length = std::min(copy.name.size(), sizeof pending.copyName - 1);
    std::memcpy(pending.copyName, copy.name.data(), length);
    pending.copyName[length] = '\0';
    // A handler sees the name whole, or not at all.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending.copyArmed = 1;
}

void disarmCopyRemoval() {
    pending.copyArmed = 0;
}

void armConsoleRestore(const ConsoleRestore& restore) {
    installHandlers();
    const CleanupHeldBack blocked;
    pending.output = restore.fd;
    pending.resetLength = std::min(restore.resetSequence.size(), sizeof pending.reset);
    std::memcpy(pending.reset, restore.resetSequence.data(), pending.resetLength);
    pending.consoleArmed = 1;
}

void cleanUpBeforeAbnormalEnd() {
    const CleanupHeldBack blocked;
    removePendingFile();
    resetConsole();
}

CleanupHeldBack::CleanupHeldBack(Reach reach) {
    const int savedErrno = errno;
    // Held back meanwhile, a signal is delivered once the mask is put back,
    // and then to the tool's handler, which is in place before.
    if (reach == Reach::EverySignal) {
        installHandlers();
        holdBackEverySignal(saved_);
    } else {
        const sigset_t block = blockableEndingSignals();
        ::sigprocmask(SIG_BLOCK, &block, &saved_);
    }
    errno = savedErrno;
}

CleanupHeldBack::~CleanupHeldBack() {
    const int savedErrno = errno;
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
    errno = savedErrno;
}

}  // namespace rozori
