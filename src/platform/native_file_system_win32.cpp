#include <windows.h>

#include <utility>

#include "platform/abnormal_end.h"
#include "platform/ascii_case.h"
#include "platform/native_file_system.h"
#include "platform/os_error.h"
#include "platform/temporary_name.h"
#include "platform/wide_text_win32.h"

namespace rozori {
namespace {

ErrorCode lastOsError() {
    return errorCodeForOsError(static_cast<int>(::GetLastError()));
}

// Owns a file handle and closes it once.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;

    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return true;
        }
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

  private:
    HANDLE handle_;
};

DWORD chunkOf(std::size_t size) {
    return static_cast<DWORD>(size > 1U << 30U ? 1U << 30U : size);
}

class Win32InputFile : public InputFile {
  public:
    Win32InputFile(FileHandle file, std::string path, const BY_HANDLE_FILE_INFORMATION& opened)
        : file_(std::move(file)), path_(std::move(path)), opened_(opened) {}

    ReadResult read(std::span<char> into) override {
        DWORD count = 0;
        if (::ReadFile(file_.get(), into.data(), chunkOf(into.size()), &count, nullptr) == 0) {
            return {0, lastOsError()};
        }
        return {count, {}};
    }

    // A read at an offset moves a synchronous handle's file pointer; the
    // sequential reads go on from where they were.
    ReadResult readAt(std::uint64_t offset, std::span<char> into) override {
        LARGE_INTEGER current{};
        if (::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &current, FILE_CURRENT) == 0) {
            return {0, lastOsError()};
        }
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        DWORD count = 0;
        const BOOL read = ::ReadFile(file_.get(), into.data(), chunkOf(into.size()), &count, &at);
        const DWORD error = ::GetLastError();
        if (::SetFilePointerEx(file_.get(), current, nullptr, FILE_BEGIN) == 0) {
            return {0, lastOsError()};
        }
        if (read == 0) {
            if (error == ERROR_HANDLE_EOF) {
                return {0, {}};
            }
            return {0, errorCodeForOsError(static_cast<int>(error))};
        }
        return {count, {}};
    }

    bool unchangedSinceOpened() override {
        BY_HANDLE_FILE_INFORMATION now{};
        return ::GetFileInformationByHandle(file_.get(), &now) != 0 &&
               now.nFileSizeHigh == opened_.nFileSizeHigh &&
               now.nFileSizeLow == opened_.nFileSizeLow &&
               now.ftLastWriteTime.dwHighDateTime == opened_.ftLastWriteTime.dwHighDateTime &&
               now.ftLastWriteTime.dwLowDateTime == opened_.ftLastWriteTime.dwLowDateTime;
    }

    // No copy is made inside the system here, so nothing is shared.
    [[nodiscard]] std::uint64_t blockSize() const override { return 4096; }

    [[nodiscard]] std::uint64_t sizeWhenOpened() const override {
        return (std::uint64_t{opened_.nFileSizeHigh} << 32U) | opened_.nFileSizeLow;
    }

    [[nodiscard]] HANDLE handle() const { return file_.get(); }
    // The path it was opened by, to tell a link from a second name.
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    FileHandle file_;
    std::string path_;
    BY_HANDLE_FILE_INFORMATION opened_;  // As the file was when opened.
};

// Sets or clears the mark that has the system delete the file when its last
// handle closes, however the process ends.
bool markForDeletion(HANDLE file, bool deleteOnClose) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// Whether `a` and `b` are the same file; an error when that cannot be told.
struct SameFile {
    bool same = false;
    FileError error;
};

SameFile sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (::GetFileInformationByHandle(a, &first) == 0 ||
        ::GetFileInformationByHandle(b, &second) == 0) {
        return {false, lastOsError()};
    }
    return {first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                first.nFileIndexHigh == second.nFileIndexHigh &&
                first.nFileIndexLow == second.nFileIndexLow,
            {}};
}

bool meansAbsent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The entry a path names itself, a link not followed.
FileHandle openEntry(const std::string& path) {
    return FileHandle(::CreateFileW(
        fileSystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Written under a temporary name beside its final one (Windows has no file
// without a name), marked for deletion until it is complete, flushed, and
// only then moved over the old copy, so an old copy, or whatever a link of
// that name points to, is never written.
class Win32CopyFile : public CopyFile {
  public:
    Win32CopyFile(FileHandle file, std::string temporaryPath, std::string finalPath, bool marked)
        : file_(std::move(file)),
          temporaryPath_(std::move(temporaryPath)),
          finalPath_(std::move(finalPath)),
          marked_(marked) {}
    Win32CopyFile(const Win32CopyFile&) = delete;
    Win32CopyFile& operator=(const Win32CopyFile&) = delete;

    ~Win32CopyFile() override {
        if (!moved_) {
            file_.close();
            ::DeleteFileW(fileSystemPath(temporaryPath_).c_str());
            disarmCopyRemoval();
        }
    }

    FileError write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD chunk = chunkOf(bytes.size());
            if (::WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) == 0) {
                return lastOsError();
            }
            // Success with nothing taken is no progress, and asking again
            // could go on for ever: the file has no room for it.
            if (written == 0) {
                return ErrorCode::DiskFull;
            }
            bytes.remove_prefix(written);
        }
        return {};
    }

    // Windows has no copy between two files inside the system that keeps to
    // a range of each: the tool copies by its own positioned reads instead.
    KernelCopyResult copyFromData(InputFile& /*data*/, std::uint64_t /*offset*/,
                                  std::uint64_t /*length*/) override {
        return {0, ErrorCode::PathFileAccessError};
    }

    FileError truncate(std::uint64_t size) override {
        LARGE_INTEGER offset{};
        offset.QuadPart = static_cast<LONGLONG>(size);
        if (::SetFilePointerEx(file_.get(), offset, nullptr, FILE_BEGIN) == 0 ||
            ::SetEndOfFile(file_.get()) == 0) {
            return lastOsError();
        }
        return {};
    }

    FileError complete() override {
        if (::FlushFileBuffers(file_.get()) == 0) {
            return lastOsError();
        }
        {
            const CopyRemovalLock locked;
            // From here to the move, the one moment a dying process could
            // leave the file behind.
            if (marked_ && !markForDeletion(file_.get(), false)) {
                return lastOsError();
            }
            if (!file_.close()) {
                return lastOsError();
            }
            if (::MoveFileExW(fileSystemPath(temporaryPath_).c_str(),
                              fileSystemPath(finalPath_).c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
                return lastOsError();
            }
        }
        moved_ = true;
        disarmCopyRemoval();
        return {};
    }

  private:
    FileHandle file_;
    std::string temporaryPath_;
    std::string finalPath_;
    bool marked_;  // The system deletes it unless the mark is cleared.
    bool moved_ = false;
};

// The directory part of a path, with its separator: "C:\DATA\" for
// "C:\DATA\ZEDEV.NEW", "C:" for "C:ZEDEV.NEW", "" for "ZEDEV.NEW".
std::string directoryPrefixOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.substr(0, 2);
    }
    return {};
}

}  // namespace

NativeFileSystem::NativeFileSystem() = default;

Lookup NativeFileSystem::locate(std::string_view dosPath) {
    // Windows file names are case-insensitive already. The path is the
    // upper-cased one the messages show, so that the copy is named ZEDEV.NEW
    // whatever case the argument was typed in.
    std::string path(dosPath);
    for (char& byte : path) {
        byte = upperCaseAscii(byte);
    }
    return {path, {}};
}

Opened<InputFile> NativeFileSystem::openForReading(const std::string& path) {
    // Read as raw bytes, never through the C runtime's text mode, which would
    // swallow CR and 0x1A bytes that the tool's own line rules decide on. A
    // directory cannot be opened this way at all.
    FileHandle file(::CreateFileW(fileSystemPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr));
    if (!file.isOpen()) {
        return lastOsError();
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return ErrorCode::PathFileAccessError;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (::GetFileInformationByHandle(file.get(), &opened) == 0) {
        return lastOsError();
    }
    return std::make_unique<Win32InputFile>(std::move(file), path, opened);
}

Opened<CopyFile> NativeFileSystem::createCopy(const std::string& path, const InputFile& data) {
    // Every data file here was opened by this file system.
    const auto& source = static_cast<const Win32InputFile&>(data);
    // The copy's name, not followed, being the data file itself is either a
    // second name of it (a hard link, which may be replaced) or the file
    // that the data file's own name is a link to, which must not be. A
    // question that cannot be answered is the answer: nothing is created.
    const FileHandle copyEntry = openEntry(path);
    if (!copyEntry.isOpen()) {
        const DWORD error = ::GetLastError();
        if (!meansAbsent(error)) {
            return errorCodeForOsError(static_cast<int>(error));
        }
    } else {
        const SameFile copyIsData = sameFile(copyEntry.get(), source.handle());
        if (copyIsData.error) {
            return *copyIsData.error;
        }
        if (copyIsData.same) {
            const FileHandle dataEntry = openEntry(source.path());
            if (!dataEntry.isOpen()) {
                return lastOsError();
            }
            const SameFile dataNameIsData = sameFile(dataEntry.get(), source.handle());
            if (dataNameIsData.error) {
                return *dataNameIsData.error;
            }
            if (!dataNameIsData.same) {
                return ErrorCode::FileAlreadyExists;
            }
        }
    }
    const std::string directory = directoryPrefixOf(path);
    std::unique_ptr<Win32CopyFile> copy;
    const FileError created = giveTemporaryName([&](const std::string& name) -> FileError {
        std::string temporaryPath = directory + name;
        // CREATE_NEW: a new file of the tool's own, never one that was there.
        FileHandle file(::CreateFileW(fileSystemPath(temporaryPath).c_str(), GENERIC_WRITE | DELETE,
                                      FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (!file.isOpen()) {
            return lastOsError();
        }
        // Where the file system cannot mark it, the console handler's
        // cleanup removes it instead.
        const bool marked = markForDeletion(file.get(), true);
        armCopyRemoval({-1, temporaryPath});
        copy = std::make_unique<Win32CopyFile>(std::move(file), std::move(temporaryPath), path,
                                               marked);
        return {};
    });
    if (created) {
        return *created;
    }
    return copy;
}

}  // namespace rozori
