#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#ifndef _WIN32
#include <csignal>
#endif

namespace rozori {

// What must still happen when the process ends abnormally (by a signal on
// POSIX; by Ctrl+C, Ctrl+Break or a closing console window on Windows): the
// copy's temporary name removed, if one is armed, and the console's colour
// and mode put back, if the tool changed them. The process then ends as it
// would have without the tool's handler. What the handler needs is copied
// into the one piece of static storage the tool keeps, since a handler can
// reach nothing else.

// The temporary name a copy has until it gets its real one.
struct TemporaryCopy {
    int directory = -1;     // POSIX: the open directory that holds `name`.
    std::string_view name;  // In `directory`; on Windows, the whole path.
};
// Armed once the call that made the name has succeeded, with the handler
// held back (a CleanupHeldBack reaching every signal) across that call and
// the arming, so that a handler sees no name or an armed one and never
// removes a name of someone else's; disarmed once the name is gone. Every
// handler the clean-up needs is in place once it is armed.
void armCopyRemoval(const TemporaryCopy& copy);
void disarmCopyRemoval();

// Holds the handler back from the clean-up record for as long as it lives.
// On POSIX it holds back the signals that end the process; reaching every
// signal, those that the tool's own faults raise too, it may span only a
// system call and what the record needs, where no fault can arise. On
// Windows, where the handler runs on a thread of its own, it is a lock.
class CleanupHeldBack {
  public:
    enum class Reach { EndingSignals, EverySignal };
    explicit CleanupHeldBack(Reach reach = Reach::EndingSignals);
    ~CleanupHeldBack();
    CleanupHeldBack(const CleanupHeldBack&) = delete;
    CleanupHeldBack& operator=(const CleanupHeldBack&) = delete;

  private:
#ifndef _WIN32
    sigset_t saved_{};  // The signal mask to put back.
#endif
};

// How the console is put back.
struct ConsoleRestore {
    // Bytes that reset the colour; empty where the colour is shown otherwise.
    std::string_view resetSequence;
    int fd = -1;                              // POSIX: where they are written.
    void* console = nullptr;                  // Windows: the console's output handle.
    std::optional<std::uint32_t> mode;        // Windows: the mode to put back.
    std::optional<std::uint16_t> attributes;  // Windows: the text attributes to put back.
};
void armConsoleRestore(const ConsoleRestore& restore);

// Does what a handler would do, for an end that no handler sees.
// Async-signal-safe; it allocates nothing.
void cleanUpBeforeAbnormalEnd();

}  // namespace rozori
