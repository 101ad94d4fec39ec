/*
 * Builds a seccomp filter that makes open and openat fail with EOPNOTSUPP when they ask for
 * O_TMPFILE, and installs it on the calling thread. A table of architectures, with their call
 * numbers and flag positions, is turned into one BPF program for the kernel to run at each system
 * call. Once installed, the filter cannot be removed, and it is inherited across fork and execve.
 */
#include "unnamed_file_refusal.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rozori::blackbox {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t hostArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t hostArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t hostArchitecture = AUDIT_ARCH_I386;
#else
#error "no seccomp architecture known for this processor"
#endif

// A call that opens a file, and which of its arguments holds the flags.
struct OpenCall {
    std::uint32_t number;
    std::uint32_t flagsArgument;
};

// The open calls of an architecture whose processes the host runs.
struct Personality {
    std::uint32_t architecture;
    std::vector<OpenCall> calls;
};

std::vector<Personality> personalities() {
    std::vector<Personality> all = {{hostArchitecture, {{__NR_openat, 2}}}};
#ifdef __NR_open
    all.front().calls.push_back({__NR_open, 1});
#endif
#if defined(__x86_64__)
    // 32-bit x86 programs, run by the same kernel: open is 5, openat 295.
    all.push_back({AUDIT_ARCH_I386, {{5, 1}, {295, 2}}});
#endif
    return all;
}

// The low 32 bits of a call's argument, where the flags are.
std::uint32_t lowWordOf(std::uint32_t argument) {
    // Filters load 32 bits at a time, but arguments are 64-bit: argument 2 starts at 16 + 2 * 8 =
    // 32, its low word at 36 if big-endian.
    const std::size_t offset = offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t);
    return static_cast<std::uint32_t>(std::endian::native == std::endian::little ? offset
                                                                                 : offset + 4);
}

sock_filter statement(std::uint16_t code, std::uint32_t value) {
    return BPF_STMT(code, value);
}

sock_filter jumpIfEqual(std::uint32_t value, std::uint8_t ifTrue, std::uint8_t ifFalse) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifTrue, ifFalse);
}

std::vector<sock_filter> filterProgram() {
    constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
    constexpr std::uint32_t tmpfile = O_TMPFILE;
    std::vector<sock_filter> program;
    for (const Personality& personality : personalities()) {
        // For each call: the number, then its flags; any other call is let through.
        std::vector<sock_filter> block;
        for (const OpenCall& call : personality.calls) {
            // Loaded anew for each call, since the flags of the call before may have replaced it
            // in the accumulator.
            block.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
            // Jumps count from the next instruction: 4 skips the rest of this call's six.
            block.push_back(jumpIfEqual(call.number, 0, 4));
            block.push_back(statement(BPF_LD | BPF_W | BPF_ABS, lowWordOf(call.flagsArgument)));
            block.push_back(statement(BPF_ALU | BPF_AND | BPF_K, tmpfile));
            // O_TMPFILE includes the O_DIRECTORY bit, so all its bits must match, or plain
            // directory opens would be refused too.
            block.push_back(jumpIfEqual(tmpfile, 0, 1));
            block.push_back(statement(BPF_RET | BPF_K, refuse));
        }
        block.push_back(statement(BPF_RET | BPF_K, allow));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        // Call numbers mean something only within one architecture, so a mismatch skips the whole
        // block: 13 instructions for two calls. The skip is 8 bits wide, so a block must stay
        // within 255.
        program.push_back(
            jumpIfEqual(personality.architecture, 0, static_cast<std::uint8_t>(block.size())));
        program.insert(program.end(), block.begin(), block.end());
    }
    program.push_back(statement(BPF_RET | BPF_K, allow));
    return program;
}

}  // namespace

bool refuseUnnamedFiles() {
    std::vector<sock_filter> program = filterProgram();
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without no_new_privs, an unprivileged process may not install a filter. It stays set even if
    // the second step fails.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace rozori::blackbox
