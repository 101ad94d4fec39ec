#include "platform/posix/kernel_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rozori {

KernelCopyResult copyInsideKernel(int from, std::uint64_t offset, int to, std::uint64_t length) {
    KernelCopyResult result;
    auto position = static_cast<off_t>(offset);
    while (result.count < length) {
        // At most a gigabyte a call, as the kernel copies at most that anyway.
        const std::size_t chunk = std::min<std::uint64_t>(length - result.count, 1U << 30U);
        const ssize_t count = retryingInterrupts(
            [&] { return ::copy_file_range(from, &position, to, nullptr, chunk, 0); });
        if (count < 0) {
            result.error = lastOsError();
            return result;
        }
        if (count == 0) {
            return result;  // The data file ended first.
        }
        result.count += static_cast<std::uint64_t>(count);
    }
    return result;
}

}  // namespace rozori
