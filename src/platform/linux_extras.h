#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_descriptor_posix.h"
#include "platform/file_system.h"

// What Linux does faster, or tells more of, than POSIX: the one place where
// the portable POSIX code asks for it. Each extra has two implementations,
// in the order of this header: Linux's in linux_extras_linux.cpp, and a
// stand-in in linux_extras_posix.cpp that keeps the tool's promises with
// POSIX calls alone. CMake builds Linux's on Linux, unless ROZORI_PORTABLE
// asks for the stand-ins there too, and the stand-ins on every other POSIX
// system.

namespace rozori {

// --- A file without a name ---------------------------
// Linux: O_TMPFILE, named later by linking its /proc/self/fd entry, where
// /proc is the proc file system. Stand-in: none, so that the copy takes a
// temporary name from the start.

// A file in `directory` that has no name, if the file system can make one
// and the tool can name it later; a closed descriptor otherwise. Nothing of
// it is left however the process ends, until it is named.
FileDescriptor createUnnamedFile(int directory, mode_t mode);

// Gives the unnamed `file` (whose status is `written`) the name `name` in
// `directory`, which must not
// exist yet (FileAlreadyExists). Succeeds only once the name is known to
// lead to `file`. A name whose status cannot be told is taken back; one that
// leads elsewhere is not, as it is no longer the tool's: whoever replaced it
// keeps it.
FileError nameUnnamedFile(int file, const struct stat& written, int directory,
                          const std::string& name);

// --- A copy inside the kernel -------------------------
// Linux: copy_file_range, which file systems that share blocks do by
// sharing them. Stand-in: refused at once, so the tool copies by its reads.

// Appends `length` bytes of the file `from`, read from `offset` on, to the
// file `to` at its current position, without passing them through the tool.
KernelCopyResult copyInsideKernel(int from, std::uint64_t offset, int to, std::uint64_t length);

// --- What an entry allows ----------------------------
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

// --- Who may read a file ----------------------------------------------------
// Linux: the POSIX access list (the system.posix_acl_access attribute).
// Stand-in: nothing; POSIX has no access lists.

// Gives the file `to` the access list of the file `from`, or none where
// `from` has none, so that a list that `to` inherited from its directory
// grants nothing more; a file system without access lists is left as it is.
FileError copyAccessList(int from, int to);

// --- A directory's listing ------------------------------------------------
// Linux: getdents64 into a buffer of the tool's own. Stand-in: fdopendir and
// readdir. Either way an interrupted call is made again.

// Hands each name in the listing of the directory `directory` stands for
// to `visit` until it answers false: through a descriptor of its own
// (OwnDescriptor: `directory` may be AT_FDCWD, or open only to be searched),
// or through `directory` itself, open for reading and never listed before
// (ThisDescriptor). No path longer than a name is asked for. 0, or the errno
// of the call that failed.
enum class ListThrough { OwnDescriptor, ThisDescriptor };
int listDirectory(int directory, ListThrough through,
                  const std::function<bool(const char* name)>& visit);

// --- The C library's own signals ---------------
// Linux: the C library keeps signals 32 and 33 below SIGRTMIN for its
// threads and refuses handlers for them, yet either ends a process by its
// default action. The tool has no threads, so it takes them over through
// the kernel. Stand-in: nothing; such signals cannot be caught by POSIX
// means.

// Gives the C library's own signals, where their action is still the
// default one, the action that `handled` (a signal the tool has given its
// handler) has.
void catchReservedSignalsAs(int handled);

// Holds back every signal, the C library's own too, which its sigprocmask
// leaves out; `saved` gets the mask to put back.
void holdBackEverySignal(sigset_t& saved);

// --- Where a link leads ----------------------------------------------------
// Linux: the proc file system's links (a process's root, working directory,
// open files) lead where their text does not say; every other link's text is
// its target. Stand-in: POSIX cannot tell, so the text is followed and where
// it leads checked against where the kernel goes.

enum class LinkText {
    Leads,     // The text is the link's target.
    Misleads,  // The text says nothing of it: the kernel follows the link.
    Unknown,   // It cannot be told: the text is followed, and checked.
};

// What the text of the links in `directory` tells. Where Linux cannot ask,
// it misleads.
LinkText linkTextIn(int directory);

// --- Runs at once ------------------------------------------------------------
// Linux: an exclusive flock on the directory, held until the descriptor is
// closed, so that runs that put copies in one directory take turns. Stand-in:
// none; there every copy takes a temporary name of its own and is renamed
// into place whole, so that runs at once replace each other's copies with
// whole ones and never take a name back that is not their own.

// Waits until no other run holds `directory` (open for reading), then
// holds it until it is closed. Where the file system has no such locks, it
// goes on at once.
FileError takeTurnsIn(int directory);

}  // namespace rozori
