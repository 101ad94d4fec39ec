#include "platform/copy_file_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/abnormal_end.h"
#include "platform/common/temporary_name.h"
#include "platform/input_file_posix.h"
#include "platform/linux_extras.h"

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
//              name beside the copy's; an     armed before the name exists,
//              earlier copy as it was         disarmed once it is gone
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
// Each transition is one function below, and the only place that changes
// the state or arms and disarms the clean-up for it. A temporary name is one
// the tool picked at random; a file that already holds it is another run's.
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

PosixCopyFile::~PosixCopyFile() {
    if (state_ == State::Unnamed || state_ == State::Temporary) {
        abandon();
    }
}

// Nothing -> Unnamed.
bool PosixCopyFile::startUnnamed() {
    file_ = createUnnamedFile(site_.directory.get(), site_.mode);
    if (!file_.isOpen()) {
        return false;
    }
    state_ = State::Unnamed;
    return true;
}

// Nothing -> Temporary.
FileError PosixCopyFile::startTemporary() {
    return giveTemporaryName([this](const std::string& name) -> FileError {
        armRemoval(name);
        // O_EXCL with O_NOFOLLOW: a new file of the tool's own, never one
        // reached through a link.
        file_ = FileDescriptor(retryingInterrupts([&] {
            return ::openat(site_.directory.get(), name.c_str(),
                            O_WRONLY | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW,
                            site_.mode);
        }));
        if (!file_.isOpen()) {
            const ErrorCode error = lastOsError();
            disarmRemoval();
            return error;
        }
        state_ = State::Temporary;
        return {};
    });
}

FileError PosixCopyFile::write(std::string_view bytes) {
    return writeAll(file_.get(), bytes);
}

KernelCopyResult PosixCopyFile::copyFromData(InputFile& data, std::uint64_t offset,
                                             std::uint64_t length) {
    // Only within one file system. Across two, the tool copies by its own
    // reads, which see a line break that was not there at the check.
    const PosixInputFile& source = PosixInputFile::of(data);
    if (source.device() != site_.place.device) {
        return {0, ErrorCode::RenameAcrossDisks};
    }
    return copyInsideKernel(source.descriptor(), offset, file_.get(), length);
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

// Unnamed: straight to the copy's name where it is free, else by way of a
// temporary name, renamed over what holds it.
FileError PosixCopyFile::nameUnnamed() {
    if (!site_.place.earlierCopy) {
        const FileError named = nameInPlace();
        // Taken meanwhile: replaced as an earlier copy is, where the
        // directory lets a name be replaced.
        if (named != ErrorCode::FileAlreadyExists || site_.place.appendOnly) {
            return named;
        }
    }
    return nameTemporarily();
}

// Unnamed -> Placed.
FileError PosixCopyFile::nameInPlace() {
    if (FileError error = nameUnnamedFile(file_.get(), site_.directory.get(), site_.name)) {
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
    return giveTemporaryName([this](const std::string& name) -> FileError {
        armRemoval(name);
        if (FileError error = nameUnnamedFile(file_.get(), site_.directory.get(), name)) {
            disarmRemoval();
            return error;
        }
        state_ = State::Temporary;
        return {};
    });
}

// Temporary -> Placed. A close that reports a late write error leaves the
// earlier copy in place.
FileError PosixCopyFile::moveIntoPlace() {
    if (FileError error = file_.close()) {
        abandon();
        return error;
    }
    if (::renameat(site_.directory.get(), temporaryName_.c_str(), site_.directory.get(),
                   site_.name.c_str()) != 0) {
        const ErrorCode error = lastOsError();
        abandon();
        return error;
    }
    state_ = State::Placed;
    disarmRemoval();
    return {};
}

// Placed -> Gone: a copy of unknown content keeps no name.
void PosixCopyFile::withdraw() {
    ::unlinkat(site_.directory.get(), site_.name.c_str(), 0);
    state_ = State::Gone;
}

// Unnamed or Temporary -> Gone.
void PosixCopyFile::abandon() {
    (void)file_.close();
    if (state_ == State::Temporary) {
        ::unlinkat(site_.directory.get(), temporaryName_.c_str(), 0);
        disarmRemoval();
    }
    state_ = State::Gone;
}

// Before the name exists, so that no signal can leave it behind.
void PosixCopyFile::armRemoval(const std::string& name) {
    temporaryName_ = name;
    armCopyRemoval({site_.directory.get(), temporaryName_});
}

// Once the name is gone, or was never made.
void PosixCopyFile::disarmRemoval() {
    disarmCopyRemoval();
    temporaryName_.clear();
}

// The file's own fsync does not make its new name durable. Some file systems
// cannot sync a directory at all; there it is not a failure.
FileError PosixCopyFile::syncDirectory() const {
    if (retryingInterrupts([&] { return ::fsync(site_.directory.get()); }) != 0 &&
        errno != EINVAL && !meansNotSupported(errno)) {
        return lastOsError();
    }
    return {};
}

}  // namespace rozori
