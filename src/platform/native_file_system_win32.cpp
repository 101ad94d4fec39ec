#include <windows.h>

#include <cstdio>
#include <random>
#include <utility>

#include "platform/native_file_system.h"
#include "platform/os_error.h"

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

// Ctrl+C, Ctrl+Break or a closing console window ends the process from
// another thread. The copy's temporary file is removed first; the lock keeps
// that from crossing the rename that gives the file its real name. A control
// handler can reach nothing but static storage, so this is kept here.
struct PendingCopy {
    CRITICAL_SECTION lock{};
    bool armed = false;
    char path[MAX_PATH + 64] = {};
};

PendingCopy& pendingCopy() {
    static PendingCopy pending = [] {
        PendingCopy fresh;
        ::InitializeCriticalSection(&fresh.lock);
        return fresh;
    }();
    return pending;
}

BOOL WINAPI removePendingCopy(DWORD /*event*/) {
    PendingCopy& pending = pendingCopy();
    ::EnterCriticalSection(&pending.lock);
    if (pending.armed) {
        // The file was opened with FILE_SHARE_DELETE: it goes when the
        // process's handle to it closes, at the latest as the process ends.
        ::DeleteFileA(pending.path);
        pending.armed = false;
    }
    ::LeaveCriticalSection(&pending.lock);
    return FALSE;  // Then the default handler ends the process.
}

void armCleanup(const std::string& path) {
    PendingCopy& pending = pendingCopy();
    ::EnterCriticalSection(&pending.lock);
    const std::size_t length =
        path.size() < sizeof pending.path - 1 ? path.size() : sizeof pending.path - 1;
    path.copy(pending.path, length);
    pending.path[length] = '\0';
    pending.armed = true;
    ::LeaveCriticalSection(&pending.lock);
    ::SetConsoleCtrlHandler(removePendingCopy, TRUE);
}

void disarmCleanup() {
    PendingCopy& pending = pendingCopy();
    ::EnterCriticalSection(&pending.lock);
    pending.armed = false;
    ::LeaveCriticalSection(&pending.lock);
    ::SetConsoleCtrlHandler(removePendingCopy, FALSE);
}

class Win32InputFile : public InputFile {
  public:
    explicit Win32InputFile(FileHandle file) : file_(std::move(file)) {}

    ReadResult read(std::span<char> into) override {
        DWORD count = 0;
        const auto wanted = static_cast<DWORD>(into.size() > 1u << 30 ? 1u << 30 : into.size());
        if (::ReadFile(file_.get(), into.data(), wanted, &count, nullptr) == 0) {
            return {0, lastOsError()};
        }
        return {count, {}};
    }

  private:
    FileHandle file_;
};

// As on POSIX: written under a temporary name beside its final one, flushed,
// and only then moved over the old copy, so an old copy, or whatever a link
// of that name points to, is never written.
class Win32CopyFile : public CopyFile {
  public:
    Win32CopyFile(FileHandle file, std::string temporaryPath, std::string finalPath)
        : file_(std::move(file)),
          temporaryPath_(std::move(temporaryPath)),
          finalPath_(std::move(finalPath)) {}
    Win32CopyFile(const Win32CopyFile&) = delete;
    Win32CopyFile& operator=(const Win32CopyFile&) = delete;

    ~Win32CopyFile() override {
        if (!moved_) {
            file_.close();
            ::DeleteFileA(temporaryPath_.c_str());
            disarmCleanup();
        }
    }

    FileError write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const auto chunk =
                static_cast<DWORD>(bytes.size() > 1u << 30 ? 1u << 30 : bytes.size());
            if (::WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) == 0) {
                return lastOsError();
            }
            bytes.remove_prefix(written);
        }
        return {};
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
        if (!file_.close()) {
            return lastOsError();
        }
        PendingCopy& pending = pendingCopy();
        ::EnterCriticalSection(&pending.lock);
        const BOOL moved = ::MoveFileExA(temporaryPath_.c_str(), finalPath_.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        const ErrorCode error = moved == 0 ? lastOsError() : ErrorCode::InternalError;
        ::LeaveCriticalSection(&pending.lock);
        if (moved == 0) {
            return error;
        }
        moved_ = true;
        disarmCleanup();
        return {};
    }

  private:
    FileHandle file_;
    std::string temporaryPath_;
    std::string finalPath_;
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

std::optional<std::string> NativeFileSystem::locate(std::string_view dosPath) {
    // Windows file names are case-insensitive already.
    return std::string(dosPath);
}

Opened<InputFile> NativeFileSystem::openForReading(const std::string& path) {
    // Read as raw bytes, never through the C runtime's text mode, which would
    // swallow CR and 0x1A bytes that the tool's own line rules decide on. A
    // directory cannot be opened this way at all.
    FileHandle file(::CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.isOpen()) {
        return {nullptr, lastOsError()};
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return {nullptr, ErrorCode::PathFileAccessError};
    }
    return {std::make_unique<Win32InputFile>(std::move(file)), ErrorCode::InternalError};
}

Opened<CopyFile> NativeFileSystem::createCopy(const std::string& path) {
    const std::string directory = directoryPrefixOf(path);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".rozori-%08x.tmp", static_cast<unsigned>(random()));
        std::string temporaryPath = directory + name;
        // CREATE_NEW: a new file of the tool's own, never one that was there.
        FileHandle file(::CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.isOpen()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return {nullptr, errorCodeForOsError(static_cast<int>(error))};
        }
        armCleanup(temporaryPath);
        return {std::make_unique<Win32CopyFile>(std::move(file), std::move(temporaryPath), path),
                ErrorCode::InternalError};
    }
    return {nullptr, ErrorCode::FileAlreadyExists};
}

}  // namespace rozori
