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
// Linux's in platform/linux/kernel_copy.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/kernel_copy.cpp.

namespace rozori {

// Linux: copy_file_range, which file systems that share blocks do by
// sharing them. Stand-in: refused at once, so the tool copies by its reads.

// Appends `length` bytes of the file `from`, read from `offset` on, to the
// file `to` at its current position, without passing them through the tool.
KernelCopyResult copyInsideKernel(int from, std::uint64_t offset, int to, std::uint64_t length);

}  // namespace rozori
