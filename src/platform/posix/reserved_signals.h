#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/file_descriptor.h"

// One of the extras that Linux does faster, or tells more of, than POSIX:
// Linux's in platform/linux/reserved_signals.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/reserved_signals.cpp.

namespace rozori {

// Linux: the C library keeps signals 32 and 33 below SIGRTMIN for its
// threads and refuses handlers for them, yet either ends a process by its
// default action. The tool has no threads, so it takes them over through
// the kernel. Stand-in: nothing; such signals cannot be caught by POSIX
// means.

// Gives the C library's own signals, where their action is still the
// default one, the action that `handled` (a signal the tool has given its
// handler) has.
void catchReservedSignalsAs(int handled);

// Holds back every signal, the C library's own too, which its sigprocmask
// leaves out; `saved` gets the mask to put back.
void holdBackEverySignal(sigset_t& saved);

}  // namespace rozori
