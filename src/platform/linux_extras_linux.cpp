#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/linux_extras.h"

// Linux's implementations of the extras that linux_extras.h offers, one
// section each, in the order of the header.

namespace rozori {

// --- A file without a name -------------------------------------------------

namespace {

// Linux names a file without a name by linking its /proc entry.
std::string procEntryOf(int file) {
    return "/proc/self/fd/" + std::to_string(file);
}

// Whether /proc/self/fd is the proc file system's, whose entries lead to the
// process's own open files. In a chroot, /proc may be a plain directory or
// another file system holding links to anything at all.
bool procShowsOwnFiles() {
    struct statfs status {};
    return retryingInterrupts([&] { return ::statfs("/proc/self/fd", &status); }) == 0 &&
           status.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

FileDescriptor createUnnamedFile(int directory, mode_t mode) {
    FileDescriptor file(retryingInterrupts([&] {
        return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    }));
    // Without the proc file system the file could not be named, nor kept.
    if (file.isOpen() && procShowsOwnFiles()) {
        return file;
    }
    return FileDescriptor(-1);
}

FileError nameUnnamedFile(int file, const struct stat& written, int directory,
                          const std::string& name) {
    const std::string entry = procEntryOf(file);
    if (retryingInterrupts([&] {
            return ::linkat(AT_FDCWD, entry.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
        }) != 0) {
        return lastOsError();
    }
    // The name must lead to the file written, and to nothing else: a name
    // that leads elsewhere is taken back before anything relies on it.
    struct stat named {};
    if (retryingInterrupts(
            [&] { return ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) != 0) {
        const ErrorCode error = lastOsError();
        ::unlinkat(directory, name.c_str(), 0);
        return error;
    }
    if (written.st_dev != named.st_dev || written.st_ino != named.st_ino) {
        return ErrorCode::PathFileAccessError;
    }
    return {};
}

// --- A copy inside the kernel ----------------------------------------------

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

// --- What an entry allows --------------------------------------------------

namespace {

constexpr unsigned lockedAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
constexpr unsigned statusWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;

// The attributes come with the status, where the file system reports them.
FileError statusOf(int directory, const char* name, int flags, EntryStatus& status) {
    struct statx found {};
    if (retryingInterrupts([&] { return ::statx(directory, name, flags, statusWanted, &found); }) !=
        0) {
        return lastOsError();
    }
    status.device = makedev(found.stx_dev_major, found.stx_dev_minor);
    status.inode = found.stx_ino;
    status.mode = found.stx_mode;
    status.owner = found.stx_uid;
    status.attributes.reset();
    if ((found.stx_attributes_mask & lockedAttributes) == lockedAttributes) {
        status.attributes = LockedAttributes{(found.stx_attributes & STATX_ATTR_IMMUTABLE) != 0,
                                             (found.stx_attributes & STATX_ATTR_APPEND) != 0};
    }
    return {};
}

}  // namespace

FileError statusOfDirectory(int directory, EntryStatus& status) {
    return statusOf(directory, "", AT_EMPTY_PATH, status);
}

FileError statusOfEntry(int directory, const std::string& name, EntryStatus& status) {
    return statusOf(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, status);
}

FileError flagsOfDirectory(int directory, std::optional<LockedAttributes>& attributes) {
    int flags = 0;
    if (retryingInterrupts([&] { return ::ioctl(directory, FS_IOC_GETFLAGS, &flags); }) != 0) {
        if (errno == ENOTTY || errno == EINVAL || meansNotSupported(errno) || errno == ENOSYS) {
            return {};
        }
        return lastOsError();
    }
    attributes = LockedAttributes{(static_cast<unsigned>(flags) & FS_IMMUTABLE_FL) != 0,
                                  (static_cast<unsigned>(flags) & FS_APPEND_FL) != 0};
    return {};
}

// It holds the files' owner's rights (CAP_FOWNER).
bool overridesFileOwnership() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// --- Who may read a file ----------------------------------------------------

namespace {

constexpr const char* accessListAttribute = "system.posix_acl_access";

bool meansNoList(int error) {
    return error == ENODATA || meansNotSupported(error) || error == ENOSYS;
}

}  // namespace

FileError copyAccessList(int from, int to) {
    // An access list of a few entries is a few dozen bytes; the attribute
    // holds at most 64 KiB.
    std::vector<char> list(4096);
    ssize_t size = -1;
    for (;;) {
        size = ::fgetxattr(from, accessListAttribute, list.data(), list.size());
        if (size >= 0 || errno != ERANGE || list.size() >= 65536) {
            break;
        }
        list.resize(65536);
    }
    if (size < 0) {
        if (!meansNoList(errno)) {
            return lastOsError();
        }
        if (::fremovexattr(to, accessListAttribute) != 0 && !meansNoList(errno)) {
            return lastOsError();
        }
        return {};
    }
    if (::fsetxattr(to, accessListAttribute, list.data(), static_cast<std::size_t>(size), 0) != 0 &&
        !meansNotSupported(errno)) {
        return lastOsError();
    }
    return {};
}

// --- A directory's listing -------------------------------------------------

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

// --- The C library's own signals -------------------------------------------

void catchReservedSignalsAs(int handled) {
    // The kernel's own record of an action, whose layout differs between
    // processors: copied as a whole, with the return path the C library
    // gave it. The kernel reports an action never set as all zero bytes.
    constexpr std::size_t setSize = 64 / 8;
    alignas(16) std::array<unsigned char, 64> action{};
    if (::syscall(SYS_rt_sigaction, handled, nullptr, action.data(), setSize) != 0) {
        return;
    }
    // The kernel's real-time signals start at 32; the C library's SIGRTMIN after its own.
    for (int reserved = 32; reserved < SIGRTMIN; ++reserved) {
        alignas(16) std::array<unsigned char, 64> previous{};
        if (::syscall(SYS_rt_sigaction, reserved, nullptr, previous.data(), setSize) == 0 &&
            std::all_of(previous.begin(), previous.end(), [](unsigned char b) { return b == 0; })) {
            ::syscall(SYS_rt_sigaction, reserved, action.data(), nullptr, setSize);
        }
    }
}

void holdBackEverySignal(sigset_t& saved) {
    // Every bit set: the C library's sigfillset leaves its own two out.
    sigset_t every;
    std::memset(&every, 0xff, sizeof every);
    // The kernel's mask of 64 signals, through the kernel itself.
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &every, &saved, 64 / 8);
}

// --- Where a link leads ----------------------------------------------------

LinkText linkTextIn(int directory) {
    struct statfs status {};
    return retryingInterrupts([&] { return ::fstatfs(directory, &status); }) == 0 &&
                   status.f_type != PROC_SUPER_MAGIC
               ? LinkText::Leads
               : LinkText::Misleads;
}

// --- Runs at once ------------------------------------------------------------

FileError takeTurnsIn(int directory) {
    if (retryingInterrupts([&] { return ::flock(directory, LOCK_EX); }) == 0) {
        return {};
    }
    // No such locks here (a network file system, say): the runs go on as
    // they would where nobody else runs.
    if (errno == ENOLCK || errno == EBADF || errno == EINVAL || meansNotSupported(errno)) {
        return {};
    }
    return lastOsError();
}

}  // namespace rozori
