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
// Armed before the name is made, with every handler it needs in place, and
// disarmed once the name is gone (or was never made): a handler that runs
// in between removes a name that is there or one that is not yet. On
// Windows, where the handler runs on a thread of its own, both are called
// with a CopyRemovalLock held, across the call that makes or removes the
// name.
void armCopyRemoval(const TemporaryCopy& copy);
void disarmCopyRemoval();

// Holds the handler back for as long as it lives.
class CopyRemovalLock {
  public:
    CopyRemovalLock();
    ~CopyRemovalLock();
    CopyRemovalLock(const CopyRemovalLock&) = delete;
    CopyRemovalLock& operator=(const CopyRemovalLock&) = delete;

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
