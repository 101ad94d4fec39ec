#include "platform/posix/copy_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/abnormal_end.h"
#include "platform/common/temporary_name.h"
#include "platform/posix/access_list.h"
#include "platform/posix/directory_turns.h"
#include "platform/posix/kernel_copy.h"
#include "platform/posix/unnamed_file.h"

namespace rozori {

// The copy's life on disk
//
// The copy is written where no name leads to it, and is named only once it
// is complete and on disk. Whatever its name held before (an earlier copy,
// or a link planted to another file) is never opened, let alone truncated;
// until the copy takes its place it stays as it was.
//
// clang-format off
//
//   state      on disk                        the signal clean-up
//   ---------  -----------------------------  ------------------------------
//   Nothing    nothing of the copy            knows nothing
//   Unnamed    a file no name leads to        knows nothing: the file goes
//              (O_TMPFILE), gone however the  with the process
//              process ends
//   Temporary  the file under a temporary     removes the temporary name:
//              name beside the copy's; an     armed once the call that made
//              earlier copy as it was         it succeeded, every signal
//                                             held back across that call;
//                                             disarmed once it is gone
//   Placed     the file under the copy's      knows nothing: the copy is
//              name                           complete and in place
//   Gone       nothing of the copy            knows nothing
//
//   transition       from -> to             the call that moves it
//   ---------------  ---------------------  ---------------------------------
//   startUnnamed     Nothing -> Unnamed     openat O_TMPFILE
//   startTemporary   Nothing -> Temporary   openat O_CREAT|O_EXCL
//   nameInPlace      Unnamed -> Placed      linkat to the copy's name
//   nameTemporarily  Unnamed -> Temporary   linkat to a temporary name
//   moveIntoPlace    Temporary -> Placed    renameat over the copy's name
//   withdraw         Placed -> Gone         unlinkat of the copy's name,
//                                           when its close reports a late
//                                           write error
//   abandon          Unnamed -> Gone        close
//                    Temporary -> Gone      unlinkat of the temporary name
//
// clang-format on
//
// create() picks the first state: Unnamed where the file system has files
// without a name, else Temporary, but never in an append-only directory,
// from which a temporary name could not be taken back. Each transition is
// one function below, checks the state it starts from, and is the only place
// that changes the state or arms and disarms the clean-up for it. A
// temporary name is one the tool picked at random; a file that already
// holds it is another run's, and no clean-up ever removes it.
// What no handler sees can leave a temporary name behind: a SIGKILL, a crash
// of the system or a power loss in Temporary, or, in a build that cannot
// catch them, the signals the C library keeps for itself.

namespace {

// On Apple's systems fsync hands the bytes to the drive, whose cache may lose
// them; F_FULLFSYNC flushes that cache too. A file system that refuses it (a
// network one, say) gets the plain fsync; any other failure is the copy's.
FileError syncToDisk(int file) {
#ifdef F_FULLFSYNC
    if (retryingInterrupts([&] { return ::fcntl(file, F_FULLFSYNC); }) == 0) {
        return {};
    }
    if (!meansNotSupported(errno) && errno != EINVAL && errno != ENOTTY) {
        return lastOsError();
    }
#endif
    if (retryingInterrupts([&] { return ::fsync(file); }) != 0) {
        return lastOsError();
    }
    return {};
}

}  // namespace

namespace {

// The process's file mode creation mask, which only setting it tells.
mode_t creationMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

Opened<CopyFile> PosixCopyFile::create(const CopyOrigin& origin) {
    // The directory the data file was found in, opened again through the
    // descriptor the walk left, never along its path.
    FileDescriptor directory(retryingInterrupts(
        [&] { return ::openat(origin.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!directory.isOpen()) {
        return lastOsError();
    }
    // Held from before the place is looked at until the copy is gone, so
    // that no other run changes the place meanwhile.
    if (FileError error = takeTurnsIn(directory.get())) {
        return *error;
    }
    // Decided before anything has a name: where the copy may not go, or a
    // name given there could never be taken back, nothing is created.
    CopyPlaceCheck check =
        examineCopyPlace(directory.get(), origin.copyName, origin.route, origin.data);
    if (check.error) {
        return *check.error;
    }
    std::unique_ptr<PosixCopyFile> copy(
        new PosixCopyFile(std::move(directory), std::move(check.name), check.place, origin));
    const bool unnamed = copy->startUnnamed();
    if (!unnamed) {
        if (check.place.appendOnly) {
            return ErrorCode::PermissionDenied;
        }
        if (FileError error = copy->startTemporary()) {
            return *error;
        }
    }
    // Before a byte is written; where it fails, the copy is abandoned.
    if (FileError error = copy->shareAsTheData(!unnamed)) {
        return *error;
    }
    return copy;
}

PosixCopyFile::PosixCopyFile(FileDescriptor directory, std::string name, CopyPlace place,
                             const CopyOrigin& origin)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      place_(place),
      data_(origin.data),
      dataFile_(origin.dataFile) {}

PosixCopyFile::~PosixCopyFile() {
    if (state_ == State::Unnamed || state_ == State::Temporary) {
        abandon();
    }
}

FileError PosixCopyFile::write(std::string_view bytes) {
    return writeAll(file_.get(), bytes);
}

KernelCopyResult PosixCopyFile::copyFromData(std::uint64_t offset, std::uint64_t length) {
    // Only within one file system. Across two, the tool copies by its own
    // reads, which see a line break that was not there at the check.
    if (data_.st_dev != place_.device) {
        return {0, {}, true};
    }
    return copyInsideKernel(dataFile_->get(), offset, file_.get(), length);
}

FileError PosixCopyFile::truncate(std::uint64_t size) {
    const auto offset = static_cast<off_t>(size);
    if (retryingInterrupts([&] { return ::ftruncate(file_.get(), offset); }) != 0 ||
        ::lseek(file_.get(), offset, SEEK_SET) < 0) {
        return lastOsError();
    }
    return {};
}

FileError PosixCopyFile::complete() {
    if (FileError error = syncToDisk(file_.get())) {
        return error;
    }
    if (state_ == State::Unnamed) {
        if (FileError error = nameUnnamed()) {
            return error;
        }
    }
    if (state_ == State::Temporary) {
        if (FileError error = moveIntoPlace()) {
            return error;
        }
    }
    return syncDirectory();
}

// --- Transitions -------------------------------------------------------------

// Nothing -> Unnamed.
bool PosixCopyFile::startUnnamed() {
    expectState({State::Nothing});
    file_ = createUnnamedFile(directory_.get(), data_.st_mode & 0666);
    if (!file_.isOpen()) {
        return false;
    }
    state_ = State::Unnamed;
    return true;
}

// Nothing -> Temporary.
FileError PosixCopyFile::startTemporary() {
    expectState({State::Nothing});
    FileError made = giveTemporaryName([this](const std::string& name) -> FileError {
        int error = 0;
        {
            const CleanupHeldBack held(CleanupHeldBack::Reach::EverySignal);
            // O_EXCL with O_NOFOLLOW: a new file of the tool's own, never
            // one reached through a link. Its owner alone may open it until
            // it is as private as the data file.
            file_ = FileDescriptor(retryingInterrupts([&] {
                return ::openat(directory_.get(), name.c_str(),
                                O_WRONLY | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                S_IRUSR | S_IWUSR);
            }));
            if (file_.isOpen()) {
                temporaryName_ = name;
                armCopyRemoval({directory_.get(), temporaryName_});
            } else {
                error = errno;
            }
        }
        if (error != 0) {
            return errorCodeForOsError(error);
        }
        state_ = State::Temporary;
        return {};
    });
    return made;
}

// Unnamed -> Placed.
FileError PosixCopyFile::nameInPlace() {
    expectState({State::Unnamed});
    if (FileError error = nameUnnamedFile(file_.get(), made_, directory_.get(), name_)) {
        return error;
    }
    state_ = State::Placed;
    if (FileError error = file_.close()) {
        withdraw();
        return error;
    }
    return {};
}

// Unnamed -> Temporary.
FileError PosixCopyFile::nameTemporarily() {
    expectState({State::Unnamed});
    return giveTemporaryName([this](const std::string& name) -> FileError {
        FileError error;
        {
            const CleanupHeldBack held(CleanupHeldBack::Reach::EverySignal);
            error = nameUnnamedFile(file_.get(), made_, directory_.get(), name);
            if (!error) {
                temporaryName_ = name;
                armCopyRemoval({directory_.get(), temporaryName_});
            }
        }
        if (error) {
            return error;
        }
        state_ = State::Temporary;
        return {};
    });
}

// Temporary -> Placed. A close that reports a late write error leaves the
// earlier copy in place.
FileError PosixCopyFile::moveIntoPlace() {
    expectState({State::Temporary});
    if (FileError error = file_.close()) {
        abandon();
        return error;
    }
    // Asked again as the copy takes its name: a file mounted there meanwhile.
    if (FileError error = nameStillSpares()) {
        abandon();
        return error;
    }
    if (::renameat(directory_.get(), temporaryName_.c_str(), directory_.get(), name_.c_str()) !=
        0) {
        const ErrorCode error = lastOsError();
        abandon();
        return error;
    }
    state_ = State::Placed;
    disarmCopyRemoval();
    temporaryName_.clear();
    return {};
}

// Placed -> Gone: a copy of unknown content keeps no name. Under the turn
// the run holds, the name is still its own.
void PosixCopyFile::withdraw() {
    expectState({State::Placed});
    ::unlinkat(directory_.get(), name_.c_str(), 0);
    state_ = State::Gone;
}

// Unnamed or Temporary -> Gone.
void PosixCopyFile::abandon() {
    expectState({State::Unnamed, State::Temporary});
    (void)file_.close();
    if (state_ == State::Temporary) {
        const CleanupHeldBack held;
        ::unlinkat(directory_.get(), temporaryName_.c_str(), 0);
        disarmCopyRemoval();
        temporaryName_.clear();
    }
    state_ = State::Gone;
}

// --- Helpers of the transitions ----------------------------------------------

// A transition from any other state is a fault in the tool: it ends the
// process, which the clean-up then sees.
void PosixCopyFile::expectState(std::initializer_list<State> from) const {
    for (const State state : from) {
        if (state_ == state) {
            return;
        }
    }
    std::abort();
}

// Unnamed: straight to the copy's name where it is free, else by way of a
// temporary name, renamed over what holds it.
FileError PosixCopyFile::nameUnnamed() {
    if (!place_.earlierCopy) {
        const FileError named = nameInPlace();
        // Taken meanwhile: replaced as an earlier copy is, where the
        // directory lets a name be replaced.
        if (named != ErrorCode::FileAlreadyExists || place_.appendOnly) {
            return named;
        }
    }
    return nameTemporarily();
}

namespace {

// A file system that keeps owners and modes of its own (FAT, say) refuses
// to change them, for every file alike.
bool keepsItsOwnModes(int error) {
    return error == EPERM || error == EINVAL || error == ENOSYS || meansNotSupported(error);
}

}  // namespace

// No user or group may read the copy who may not read the data file: the
// copy takes the data file's group and access list where the system lets
// it, and otherwise gives its group no rights. `ownerOnly`: the file was
// made for its owner alone, and gets its mode now.
FileError PosixCopyFile::shareAsTheData(bool ownerOnly) {
    const int copy = file_.get();
    struct stat& made = made_;
    if (retryingInterrupts([&] { return ::fstat(copy, &made); }) != 0) {
        return lastOsError();
    }
    bool groupMatched = made.st_gid == data_.st_gid;
    if (!groupMatched) {
        groupMatched = retryingInterrupts([&] {
                           return ::fchown(copy, static_cast<uid_t>(-1), data_.st_gid);
                       }) == 0;
        if (!groupMatched && !keepsItsOwnModes(errno)) {
            return lastOsError();
        }
    }
    if (FileError error = copyAccessList(dataFile_->get(), copy)) {
        return error;
    }
    mode_t mode = (ownerOnly ? (data_.st_mode & 0666 & ~creationMask()) : made.st_mode) &
                  data_.st_mode & 0666;
    if (!groupMatched) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if ((made.st_mode & 07777) != mode &&
        retryingInterrupts([&] { return ::fchmod(copy, mode); }) != 0 && !keepsItsOwnModes(errno)) {
        return lastOsError();
    }
    return {};
}

// Whether the copy's name may still be replaced: not where it now leads to
// the data file, and is its last name. Fails closed.
FileError PosixCopyFile::nameStillSpares() const {
    struct stat existing {};
    if (retryingInterrupts([&] {
            return ::fstatat(directory_.get(), name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
        return errno == ENOENT ? FileError() : FileError(lastOsError());
    }
    if (takesTheDataFilesLastName(existing.st_dev, existing.st_ino, data_)) {
        return ErrorCode::FileAlreadyExists;
    }
    return {};
}

// The file's own fsync does not make its new name durable. Some file systems
// cannot sync a directory at all; there it is not a failure.
FileError PosixCopyFile::syncDirectory() const {
    if (retryingInterrupts([&] { return ::fsync(directory_.get()); }) != 0 && errno != EINVAL &&
        !meansNotSupported(errno)) {
        return lastOsError();
    }
    return {};
}

}  // namespace rozori
