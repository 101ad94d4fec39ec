#include "platform/posix/reserved_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozori {

// POSIX has no way to catch the signals a C library keeps for itself; a run
// that one of them ends can leave the copy's temporary name behind.
void catchReservedSignalsAs(int /*handled*/) {}

void holdBackEverySignal(sigset_t& saved) {
    sigset_t every;
    ::sigfillset(&every);
    ::sigprocmask(SIG_BLOCK, &every, &saved);
}

}  // namespace rozori
