#include "platform/win32/copy_file.h"

#include "platform/abnormal_end.h"
#include "platform/common/temporary_name.h"
#include "platform/win32/wide_text.h"

namespace rozori {

// The copy's life on disk
//
// Windows has no file without a name: the copy is written under a temporary
// name beside its own, marked for deletion by the system until it is
// complete, flushed, and only then moved over its name. An earlier copy, or
// whatever a link of that name points to, is never written.
//
// clang-format off
//
//   state      on disk                        the clean-up (console events)
//   ---------  -----------------------------  ------------------------------
//   Nothing    nothing of the copy            knows nothing
//   Temporary  the file under a temporary     deletes the temporary name:
//              name, marked for deletion      armed once the file exists,
//              where the file system can      disarmed once the name is
//              mark it; an earlier copy as    gone; the mark deletes it
//              it was                         however the process ends
//   Placed     the file under the copy's      knows nothing: the copy is
//              name                           complete and in place
//   Gone       nothing of the copy            knows nothing
//
//   transition      from -> to             the call that moves it
//   --------------  ---------------------  ----------------------------------
//   startTemporary  Nothing -> Temporary   CreateFileW, CREATE_NEW
//   moveIntoPlace   Temporary -> Placed    MoveFileExW over the copy's name,
//                                          after the mark is cleared
//   abandon         Temporary -> Gone      CloseHandle, DeleteFileW
//
// clang-format on
//
// The clean-up runs on a thread of its own, so each transition holds it back
// (a CleanupHeldBack) while the name and the clean-up change. Only a process
// ended from outside (Task Manager) or a power loss in the moment between
// clearing the mark and the move, or in Temporary on a file system that
// cannot mark a file, leaves a temporary name behind.

namespace {

// Sets or clears the mark that has the system delete the file when its last
// handle closes, however the process ends.
bool markForDeletion(HANDLE file, bool deleteOnClose) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

}  // namespace

Win32CopyFile::~Win32CopyFile() {
    if (state_ == State::Temporary) {
        abandon();
    }
}

// Nothing -> Temporary.
FileError Win32CopyFile::startTemporary() {
    return giveTemporaryName([this](const std::string& name) -> FileError {
        const CleanupHeldBack locked;
        std::string path = directory_ + name;
        // CREATE_NEW: a new file of the tool's own, never one that was there.
        file_ = FileHandle(::CreateFileW(fileSystemPath(path).c_str(), GENERIC_WRITE | DELETE,
                                         FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_.isOpen()) {
            return lastOsError();
        }
        armCopyRemoval({-1, path});
        // Where the file system cannot mark it, the clean-up removes it
        // instead.
        marked_ = markForDeletion(file_.get(), true);
        temporaryPath_ = std::move(path);
        state_ = State::Temporary;
        return {};
    });
}

FileError Win32CopyFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (::WriteFile(file_.get(), bytes.data(), chunkOf(bytes.size()), &written, nullptr) == 0) {
            return lastOsError();
        }
        // Success with nothing taken is no progress, and asking again could
        // go on for ever: the file has no room for it.
        if (written == 0) {
            return ErrorCode::DiskFull;
        }
        bytes.remove_prefix(written);
    }
    return {};
}

// Windows has no copy between two files inside the system that keeps to a
// range of each: the tool copies by its own positioned reads instead.
KernelCopyResult Win32CopyFile::copyFromData(std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    return {0, {}, true};
}

FileError Win32CopyFile::truncate(std::uint64_t size) {
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFilePointerEx(file_.get(), offset, nullptr, FILE_BEGIN) == 0 ||
        ::SetEndOfFile(file_.get()) == 0) {
        return lastOsError();
    }
    return {};
}

FileError Win32CopyFile::complete() {
    if (::FlushFileBuffers(file_.get()) == 0) {
        return lastOsError();
    }
    return moveIntoPlace();
}

// Temporary -> Placed. Whatever fails on the way leaves the copy in
// Temporary, for abandon.
FileError Win32CopyFile::moveIntoPlace() {
    const CleanupHeldBack locked;
    if (marked_ && !markForDeletion(file_.get(), false)) {
        return lastOsError();
    }
    marked_ = false;
    if (!file_.close()) {
        return lastOsError();
    }
    if (::MoveFileExW(fileSystemPath(temporaryPath_).c_str(), fileSystemPath(finalPath_).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return lastOsError();
    }
    state_ = State::Placed;
    disarmCopyRemoval();
    return {};
}

// Temporary -> Gone.
void Win32CopyFile::abandon() {
    const CleanupHeldBack locked;
    file_.close();
    ::DeleteFileW(fileSystemPath(temporaryPath_).c_str());
    disarmCopyRemoval();
    state_ = State::Gone;
}

}  // namespace rozori
