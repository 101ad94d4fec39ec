#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace rozori {

// Copies part of one file to the end of another inside the kernel while the
// tool's only thread goes on reading: splices through a pipe, queued on an
// io_uring and run by the kernel's own workers, a few megabytes at a time.
// Where nothing shares blocks, this lets the copy of a long record overlap
// the check of the next one instead of following it.
// Whether copying in the background pays on the file system of `fd`: where
// the kernel's own copy moves every byte (tmpfs and ext4, where it was
// measured), not where it shares blocks or has a server copy. Elsewhere the
// tool keeps the copy that shares.
bool backgroundCopyPaysOn(int fd);

class BackgroundCopier {
  public:
    // Null where the system offers no io_uring or no pipe; the caller then
    // copies as it would without.
    static std::unique_ptr<BackgroundCopier> open();

    BackgroundCopier(const BackgroundCopier&) = delete;
    BackgroundCopier& operator=(const BackgroundCopier&) = delete;
    // Waits for whatever is still running: no write reaches the file after.
    ~BackgroundCopier();

    // Starts appending `length` bytes of `from`, read from `offset` on, to
    // `to` at its current position. One copy at a time.
    void start(int from, std::uint64_t offset, int to, std::uint64_t length);
    // Takes in what the kernel has done and hands it the next part if it is
    // ready for it. Never waits.
    void keepGoing();
    // Waits until the copy has ended: `count` is how many of its bytes
    // reached `to`, in order, and `to` stands right after them. Fewer than
    // asked with no error: the kernel stopped short (the data file ended, the
    // copy failed, the splice was refused), and the rest is the caller's;
    // no more copies start then. An error: the kernel could not be asked,
    // and what is on `to` is not known.
    KernelCopyResult finish();
    // Whether a copy was started and has not been finished.
    [[nodiscard]] bool busy() const;
    // Whether a copy stopped short: the pipe may hold bytes that went
    // nowhere, so this copier takes no more.
    [[nodiscard]] bool spent() const;

  private:
    struct Ring;
    explicit BackgroundCopier(std::unique_ptr<Ring> ring);
    void reap();
    void submitNextChain();

    std::unique_ptr<Ring> ring_;
    int from_ = -1;
    int to_ = -1;
    std::uint64_t next_ = 0;     // The data file's offset the next splice reads from.
    std::uint64_t end_ = 0;      // Where the copy's range ends in the data file.
    std::uint64_t arrived_ = 0;  // Bytes that reached `to`, in order.
    unsigned inFlight_ = 0;      // Operations submitted whose completion has not come.
    bool started_ = false;
    bool stopped_ = false;  // Something came back short or failed: nothing more is queued.
    FileError lost_;        // Waiting failed: what the kernel still does is not known.
};

}  // namespace rozori
