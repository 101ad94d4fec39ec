#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_descriptor_posix.h"
#include "platform/file_system.h"

// What Linux does faster, or tells more of, than POSIX: the one place where
// the portable POSIX code asks for it. Each extra has two implementations
// beside this header: Linux's in a `_linux` file, and a stand-in in the
// `_posix` file of the same name that gives the tool's promises with POSIX
// calls alone. CMake builds Linux's on Linux, unless ROZORI_PORTABLE asks
// for the stand-ins there too, and the stand-ins on every other POSIX
// system; ROZORI_LINUX_EXTRAS is 1 where Linux's are built.

namespace rozori {

// --- A file without a name (unnamed_file_*.cpp) ---------------------------
// Linux: O_TMPFILE, named later by linking its /proc/self/fd entry, where
// /proc is the proc file system. Stand-in: none, so that the copy takes a
// temporary name from the start.

// A file in `directory` that has no name, if the file system can make one
// and the tool can name it later; a closed descriptor otherwise. Nothing of
// it is left however the process ends, until it is named.
FileDescriptor createUnnamedFile(int directory, mode_t mode);

// Gives the unnamed `file` the name `name` in `directory`, which must not
// exist yet (FileAlreadyExists). Succeeds only once the name is known to
// lead to `file`; a name that leads elsewhere is taken back.
FileError nameUnnamedFile(int file, int directory, const std::string& name);

// --- The C library's own signals (reserved_signals_*.cpp) ---------------
// Linux: the C library keeps signals 32 and 33 below SIGRTMIN for its
// threads and refuses handlers for them, yet either ends a process by its
// default action. The tool has no threads, so it takes them over through
// the kernel. Stand-in: nothing; such signals cannot be caught by POSIX
// means.

// Gives the C library's own signals, where their action is still the
// default one, the action that `handled` (a signal the tool has given its
// handler) has.
void catchReservedSignalsAs(int handled);

// --- A copy inside the kernel (kernel_copy_*.cpp) -------------------------
// Linux: copy_file_range, which file systems that share blocks do by
// sharing them. Stand-in: refused at once, so the tool copies by its reads.

// Appends `length` bytes of the file `from`, read from `offset` on, to the
// file `to` at its current position, without passing them through the tool.
KernelCopyResult copyInsideKernel(int from, std::uint64_t offset, int to, std::uint64_t length);

// --- What an entry allows (entry_status_*.cpp) ----------------------------
// Linux: statx, which reports the append-only and immutable attributes where
// the file system does, else a directory's flags (FS_IOC_GETFLAGS), and the
// process's capabilities (capget). Stand-in: fstat and fstatat, the flags of
// st_flags where the system has them (the BSDs, macOS), and the effective
// user root for the right to replace other users' names.

// Attributes that keep a name from being removed or replaced.
struct LockedAttributes {
    bool immutable = false;
    bool appendOnly = false;
};

// What the check of the copy's place asks of an entry.
struct EntryStatus {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    // Empty where the status does not tell them.
    std::optional<LockedAttributes> attributes;
};

// The status of the open `directory` itself.
FileError statusOfDirectory(int directory, EntryStatus& status);

// The status of `name` in the open `directory`, a link's own rather than its
// target's; fails with errno set (ENOENT where there is no such name).
FileError statusOfEntry(int directory, const std::string& name, EntryStatus& status);

// The attributes held by the flags of the open `directory`, for a file
// system whose status tells none; empty where there are no such flags.
FileError flagsOfDirectory(int directory, std::optional<LockedAttributes>& attributes);

// Whether the process may remove or replace other users' names in a sticky
// directory.
bool overridesFileOwnership();

// --- A directory's listing (directory_stream_*.cpp) -----------------------
// Linux: getdents64 into a buffer of the stream's own. Stand-in: fdopendir
// and readdir. Either way an interrupted call is made again.

class DirectoryStream {
  public:
    // Lists the directory that `directory` stands for (AT_FDCWD: the working
    // directory; one opened only to be searched will do) through a
    // descriptor of its own, so that no path longer than a name is asked for.
    explicit DirectoryStream(int directory);
    ~DirectoryStream();
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    [[nodiscard]] bool isOpen() const;

    // The next entry's name, or null after the last or on an error (then
    // errno is set).
    const char* next();

  private:
#if ROZORI_LINUX_EXTRAS
    FileDescriptor fd_;
    // As much as the C library's own listing reads at a time; aligned for
    // the entries' headers, which the system puts there.
    alignas(std::max_align_t) std::array<char, std::size_t{32} * 1024> buffer_{};
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
#else
    void* stream_ = nullptr;  // The C library's DIR.
#endif
};

}  // namespace rozori
