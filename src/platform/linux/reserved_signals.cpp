#include "platform/posix/reserved_signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

namespace rozori {

void catchReservedSignalsAs(int handled) {
    // The kernel's own record of an action, whose layout differs between
    // processors: copied as a whole, with the return path the C library
    // gave it. The kernel reports an action never set as all zero bytes.
    constexpr std::size_t setSize = 64 / 8;
    alignas(16) std::array<unsigned char, 64> action{};
    if (::syscall(SYS_rt_sigaction, handled, nullptr, action.data(), setSize) != 0) {
        return;
    }
    // The kernel's real-time signals start at 32; the C library's SIGRTMIN after its own.
    for (int reserved = 32; reserved < SIGRTMIN; ++reserved) {
        alignas(16) std::array<unsigned char, 64> previous{};
        if (::syscall(SYS_rt_sigaction, reserved, nullptr, previous.data(), setSize) == 0 &&
            std::all_of(previous.begin(), previous.end(), [](unsigned char b) { return b == 0; })) {
            ::syscall(SYS_rt_sigaction, reserved, action.data(), nullptr, setSize);
        }
    }
}

void holdBackEverySignal(sigset_t& saved) {
    // Every bit set: the C library's sigfillset leaves its own two out.
    sigset_t every;
    std::memset(&every, 0xff, sizeof every);
    // The kernel's mask of 64 signals, through the kernel itself.
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &every, &saved, 64 / 8);
}

}  // namespace rozori
