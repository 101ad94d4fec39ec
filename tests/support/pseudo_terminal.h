#pragma once

#include <pty.h>
#include <unistd.h>

namespace rozori::testing {

// Whether a pseudo-terminal can be had here: not in a root without /dev/pts
// mounted, as some build chroots are.
inline bool pseudoTerminalAvailable() {
    static const bool available = [] {
        int master = -1;
        int terminal = -1;
        if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
            return false;
        }
        ::close(master);
        ::close(terminal);
        return true;
    }();
    return available;
}

}  // namespace rozori::testing

#define SKIP_WITHOUT_PSEUDO_TERMINAL()                                                     \
    do {                                                                                   \
        if (!::rozori::testing::pseudoTerminalAvailable()) {                               \
            GTEST_SKIP() << "needs a pseudo-terminal: mount a devpts on /dev/pts as root"; \
        }                                                                                  \
    } while (false)
