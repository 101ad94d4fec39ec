#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace rozori {

// Appends `length` bytes of the file `from`, read from `offset` on, to the
// file `to` at its current position, inside the kernel (copy_file_range),
// which file systems that share blocks do by sharing them where the offsets
// allow.
KernelCopyResult copyInsideKernel(int from, std::uint64_t offset, int to, std::uint64_t length);

}  // namespace rozori
