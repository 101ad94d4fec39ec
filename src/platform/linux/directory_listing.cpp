#include "platform/posix/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace rozori {

// The listing is read in large pieces by the tool's own calls, so that an
// interruption is retried like every other and nothing is asked about the
// directory that its opening has not told already.
int listDirectory(int directory, ListThrough through,
                  const std::function<bool(const char* name)>& visit) {
    FileDescriptor own(-1);
    if (through == ListThrough::OwnDescriptor) {
        own = FileDescriptor(retryingInterrupts(
            [&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (!own.isOpen()) {
            return errno;
        }
    }
    const int listing = own.isOpen() ? own.get() : directory;
    // As much as the C library's own listing reads at a time; aligned for
    // the entries' headers, which the system puts there.
    alignas(std::max_align_t) std::array<char, std::size_t{32} * 1024> buffer{};
    for (;;) {
        const ssize_t count =
            retryingInterrupts([&] { return ::getdents64(listing, buffer.data(), buffer.size()); });
        if (count <= 0) {
            return count == 0 ? 0 : errno;
        }
        // The system fills the buffer with whole entries, each aligned for
        // its header.
        for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            if (!visit(entry->d_name)) {
                return 0;
            }
        }
    }
}

}  // namespace rozori
