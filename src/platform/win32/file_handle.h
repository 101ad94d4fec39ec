/*
 * Gives the Windows file code its error lookup, its cap on one transfer and a move-only handle
 * owner. INVALID_HANDLE_VALUE marks an owner that holds nothing, so a second close() does nothing
 * and returns true. Call lastOsError() straight after the failure, before another call overwrites
 * the code.
 */
#pragma once

#include <cstddef>

#include "platform/os_error.h"
#include "platform/win32/windows_api.h"

namespace rozori {

inline ErrorCode lastOsError() {
    return errorCodeForOsError(static_cast<int>(::GetLastError()));
}

// As much as one read or write is handed: a call takes a 32-bit count.
inline DWORD chunkOf(std::size_t size) {
    // At most 1 GiB: 5 GiB takes at least five calls.
    return static_cast<DWORD>(size > 1U << 30U ? 1U << 30U : size);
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
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }

    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return true;
        }
        const BOOL closed = ::CloseHandle(handle_);
        // Forgotten even when CloseHandle fails, so the destructor does not close it again.
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

  private:
    HANDLE handle_;
};

}  // namespace rozori
