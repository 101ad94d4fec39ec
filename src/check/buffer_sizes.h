#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rozori {

// How much of the data the check holds or writes ahead at a time. Tests and
// the fuzzer make them tiny, to run the paths that only long lines reach.
struct BufferSizes {
    // Reads of the data file, and the copy's own buffer. A read this large
    // costs fewer calls and still leaves the bytes in the processor's cache
    // for the scan; larger ones were not faster where it was measured.
    std::size_t read = std::size_t{256} * 1024;
    std::size_t copy = std::size_t{64} * 1024;
    // How much of a record may reach the copy before its seventh line has
    // been read: all that a record that breaks off can cost in writing.
    std::uint64_t unfinishedRecord = std::uint64_t{8} * 1024 * 1024;

    // No larger buffers than a data file of `dataSize` bytes needs, so that a
    // small file costs neither the memory nor the calls to map it. The size
    // is the one seen at opening; a file that grows is still read whole, in
    // more reads.
    [[nodiscard]] BufferSizes fittedTo(std::uint64_t dataSize) const {
        const std::uint64_t needed = std::max<std::uint64_t>(dataSize, smallest);
        BufferSizes fitted = *this;
        fitted.read = static_cast<std::size_t>(std::min<std::uint64_t>(read, needed));
        fitted.copy = static_cast<std::size_t>(std::min<std::uint64_t>(copy, needed));
        return fitted;
    }

    // A page: the least worth asking the system for.
    static constexpr std::uint64_t smallest = 4096;
};

}  // namespace rozori
