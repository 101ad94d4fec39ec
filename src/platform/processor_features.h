#pragma once

// What the processor can run beyond the instructions the build targets.
// glibc has asked the processor already when the program started, so its
// answer costs no further questions, which are slow in a virtual machine;
// elsewhere GCC's runtime asks once. (Clang cannot read glibc's header as
// C++: it declares C's _Bool.)

#if defined(__x86_64__) && defined(__GNUC__)
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define ROZORI_GLIBC_KNOWS_THE_PROCESSOR 1
#endif

namespace rozori {

// AVX2 instructions, with the system saving their registers.
inline bool processorRunsAvx2() {
#if ROZORI_GLIBC_KNOWS_THE_PROCESSOR
    return CPU_FEATURE_ACTIVE(AVX2);
#else
    return __builtin_cpu_supports("avx2");
#endif
}

}  // namespace rozori

#endif
