/*
 * Sorts Windows error numbers into the tool's own ErrorCode values through a single switch, in
 * which several system errors can share one result. It keeps no state, and every number gets a
 * code.
 */
#include "platform/os_error.h"

#include "platform/win32/windows_api.h"

namespace rozori {

ErrorCode errorCodeForOsError(int osError) {
    // The number arrives as an int, while Windows reports its errors as DWORD.
    switch (static_cast<DWORD>(osError)) {
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ErrorCode::OutOfMemory;
        case ERROR_FILE_NOT_FOUND:
            return ErrorCode::FileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_DIRECTORY:
            return ErrorCode::PathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES:
            return ErrorCode::TooManyFiles;
        // A file that another process holds open or has locked counts as refused, just as a
        // write-protected disk does.
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return ErrorCode::PermissionDenied;
        case ERROR_NOT_SAME_DEVICE:
            return ErrorCode::RenameAcrossDisks;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return ErrorCode::DiskFull;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return ErrorCode::FileAlreadyExists;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return ErrorCode::BadFileName;
        case ERROR_CRC:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return ErrorCode::DeviceIoError;
        // Zero, Windows' value for success, would land here too, so ask only after a system call
        // has failed.
        default:
            return ErrorCode::PathFileAccessError;
    }
}

}  // namespace rozori
