#include "platform/background_copy_linux.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/file_descriptor_posix.h"

namespace rozori {
namespace {

// Pairs of splices (data file to pipe, pipe to copy) queued at a time, as
// one linked chain: the pipe carries one pair's bytes at a time, so a pair
// runs only once the one before it has emptied the pipe.
constexpr unsigned pairsPerChain = 16;
constexpr unsigned operationsPerChain = 2 * pairsPerChain;
// A pipe smaller than this would make the copy a crawl of tiny splices.
constexpr int smallestUsefulPipe = 64 * 1024;
constexpr int wantedPipe = 1024 * 1024;

struct Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;

    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (address != MAP_FAILED) {
            ::munmap(address, size);
        }
    }
    // One of the ring's areas, at the offset that names it.
    bool map(int fd, std::size_t length, off_t offset) {
        address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        size = length;
        return address != MAP_FAILED;
    }
    template <class T>
    [[nodiscard]] T* at(std::uint32_t offset) const {
        return reinterpret_cast<T*>(static_cast<char*>(address) + offset);
    }
};

int setUpRing(unsigned entries, io_uring_params& params) {
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
}

int enterRing(int ring, unsigned toSubmit, unsigned minComplete, unsigned flags) {
    return static_cast<int>(
        ::syscall(__NR_io_uring_enter, ring, toSubmit, minComplete, flags, nullptr, 0));
}

std::uint32_t loadAcquire(std::uint32_t* at) {
    return std::atomic_ref<std::uint32_t>(*at).load(std::memory_order_acquire);
}

void storeRelease(std::uint32_t* at, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(*at).store(value, std::memory_order_release);
}

}  // namespace

bool backgroundCopyPaysOn(int fd) {
    struct statfs system {};
    if (::fstatfs(fd, &system) != 0) {
        return false;
    }
    return system.f_type == TMPFS_MAGIC || system.f_type == EXT4_SUPER_MAGIC;
}

struct BackgroundCopier::Ring {
    FileDescriptor fd{-1};
    FileDescriptor pipeOut{-1};  // The end the data file is spliced into.
    FileDescriptor pipeIn{-1};   // The end the copy is spliced from.
    std::uint64_t pipeBytes = 0;
    Mapping submissionRing;
    Mapping completionRing;  // Unused where the kernel maps both rings as one.
    Mapping entries;
    std::uint32_t* submissionTail = nullptr;
    std::uint32_t submissionMask = 0;
    std::uint32_t* submissionArray = nullptr;
    io_uring_sqe* submissions = nullptr;
    std::uint32_t* completionHead = nullptr;
    std::uint32_t* completionTail = nullptr;
    std::uint32_t completionMask = 0;
    io_uring_cqe* completions = nullptr;
    // What each operation of the chain in flight should come back with.
    std::array<std::uint32_t, operationsPerChain> expected{};

    bool open() {
        io_uring_params params{};
        fd = FileDescriptor(setUpRing(operationsPerChain, params));
        if (fd.get() < 0) {
            return false;  // No io_uring here: too old, turned off, or filtered.
        }
        const std::size_t submissionSize =
            params.sq_off.array + params.sq_entries * sizeof(std::uint32_t);
        const std::size_t completionSize =
            params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
        if (!submissionRing.map(fd.get(),
                                single ? std::max(submissionSize, completionSize) : submissionSize,
                                IORING_OFF_SQ_RING)) {
            return false;
        }
        const Mapping* completionMapping = &submissionRing;
        if (!single) {
            if (!completionRing.map(fd.get(), completionSize, IORING_OFF_CQ_RING)) {
                return false;
            }
            completionMapping = &completionRing;
        }
        if (!entries.map(fd.get(), params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES)) {
            return false;
        }
        submissionTail = submissionRing.at<std::uint32_t>(params.sq_off.tail);
        submissionMask = *submissionRing.at<std::uint32_t>(params.sq_off.ring_mask);
        submissionArray = submissionRing.at<std::uint32_t>(params.sq_off.array);
        submissions = entries.at<io_uring_sqe>(0);
        completionHead = completionMapping->at<std::uint32_t>(params.cq_off.head);
        completionTail = completionMapping->at<std::uint32_t>(params.cq_off.tail);
        completionMask = *completionMapping->at<std::uint32_t>(params.cq_off.ring_mask);
        completions = completionMapping->at<io_uring_cqe>(params.cq_off.cqes);
        return openPipe();
    }

    bool openPipe() {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            return false;
        }
        pipeIn = FileDescriptor(ends[0]);
        pipeOut = FileDescriptor(ends[1]);
        // Larger where the system allows; the size it has is what counts.
        (void)::fcntl(pipeOut.get(), F_SETPIPE_SZ, wantedPipe);
        const int size = ::fcntl(pipeOut.get(), F_GETPIPE_SZ);
        const long page = ::sysconf(_SC_PAGESIZE);
        if (size < smallestUsefulPipe || page <= 0 || size % page != 0) {
            return false;
        }
        pipeBytes = static_cast<std::uint64_t>(size);
        return true;
    }

    void queue(unsigned index, int in, std::int64_t inOffset, int out, std::uint32_t length,
               std::uint8_t flags) {
        const std::uint32_t tail = *submissionTail + index;
        const std::uint32_t slot = tail & submissionMask;
        io_uring_sqe& entry = submissions[slot];
        entry = io_uring_sqe{};
        entry.opcode = IORING_OP_SPLICE;
        entry.flags = flags;
        entry.fd = out;
        entry.off = static_cast<std::uint64_t>(-1);  // The pipe's, or the copy's own position.
        entry.splice_fd_in = in;
        entry.splice_off_in = static_cast<std::uint64_t>(inOffset);
        entry.len = length;
        entry.user_data = index;
        submissionArray[slot] = slot;
        expected[index] = length;
    }
};

std::unique_ptr<BackgroundCopier> BackgroundCopier::open() {
    auto ring = std::make_unique<Ring>();
    if (!ring->open()) {
        return nullptr;
    }
    return std::unique_ptr<BackgroundCopier>(new BackgroundCopier(std::move(ring)));
}

BackgroundCopier::BackgroundCopier(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

BackgroundCopier::~BackgroundCopier() {
    if (busy()) {
        (void)finish();
    }
}

void BackgroundCopier::start(int from, std::uint64_t offset, int to, std::uint64_t length) {
    from_ = from;
    to_ = to;
    next_ = offset;
    end_ = offset + length;
    arrived_ = 0;
    started_ = true;
    submitNextChain();
}

void BackgroundCopier::keepGoing() {
    reap();
    if (inFlight_ == 0 && !stopped_ && next_ < end_) {
        submitNextChain();
    }
}

KernelCopyResult BackgroundCopier::finish() {
    for (;;) {
        keepGoing();
        if (inFlight_ == 0 && (stopped_ || next_ == end_)) {
            break;
        }
        // The whole chain: its next part can only start once it is done.
        if (retryingInterrupts([&] {
                return enterRing(ring_->fd.get(), 0, inFlight_, IORING_ENTER_GETEVENTS);
            }) < 0) {
            // Not known what still runs: nothing may be written beside it.
            lost_ = lastOsError();
            stopped_ = true;
            break;
        }
    }
    started_ = false;
    return {arrived_, lost_};
}

bool BackgroundCopier::busy() const {
    return started_;
}

bool BackgroundCopier::spent() const {
    return stopped_;
}

void BackgroundCopier::reap() {
    std::uint32_t head = *ring_->completionHead;
    const std::uint32_t tail = loadAcquire(ring_->completionTail);
    for (; head != tail; ++head) {
        const io_uring_cqe& done = ring_->completions[head & ring_->completionMask];
        const auto index = static_cast<unsigned>(done.user_data);
        const bool intoCopy = index % 2 == 1;
        if (done.res > 0 && intoCopy) {
            arrived_ += static_cast<std::uint64_t>(done.res);
        }
        // Short or failed: the chain's later splices are cancelled, and the
        // pipe may keep bytes that went nowhere.
        if (done.res < 0 || static_cast<std::uint32_t>(done.res) != ring_->expected[index]) {
            stopped_ = true;
        }
        --inFlight_;
    }
    storeRelease(ring_->completionHead, head);
}

void BackgroundCopier::submitNextChain() {
    Ring& ring = *ring_;
    unsigned count = 0;
    while (count < operationsPerChain && next_ < end_) {
        // Each splice ends on a multiple of the pipe's size in the data
        // file, so that its pages fill the pipe's slots and no more.
        const std::uint64_t boundary = (next_ / ring.pipeBytes + 1) * ring.pipeBytes;
        const auto length = static_cast<std::uint32_t>(std::min(boundary, end_) - next_);
        const bool last = count + 2 == operationsPerChain || next_ + length == end_;
        ring.queue(count, from_, static_cast<std::int64_t>(next_), ring.pipeOut.get(), length,
                   IOSQE_ASYNC | IOSQE_IO_LINK);
        ring.queue(count + 1, ring.pipeIn.get(), -1, to_, length,
                   last ? IOSQE_ASYNC : IOSQE_ASYNC | IOSQE_IO_LINK);
        count += 2;
        next_ += length;
    }
    storeRelease(ring.submissionTail, *ring.submissionTail + count);
    const int submitted = retryingInterrupts([&] { return enterRing(ring.fd.get(), count, 0, 0); });
    if (submitted < 0 || static_cast<unsigned>(submitted) < count) {
        // What was not taken stays unsubmitted: nothing asks for it again.
        stopped_ = true;
    }
    inFlight_ += static_cast<unsigned>(std::max(submitted, 0));
}

}  // namespace rozori
