#pragma once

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
};

}  // namespace rozori
