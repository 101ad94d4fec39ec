/*
 * Translates errno values into the tool's error codes, often several to one, so the exact cause is
 * lost here. Pass it only the errno of a failed call: 0 has no case and would come back as
 * PathFileAccessError.
 */
#include "platform/os_error.h"

#include <cerrno>

namespace rozori {

ErrorCode errorCodeForOsError(int osError) {
    switch (osError) {
        case ENOMEM:
            return ErrorCode::OutOfMemory;
        case ENOENT:
            return ErrorCode::FileNotFound;
        case EIO:
        case ENXIO:
            return ErrorCode::DeviceIoError;
        case EEXIST:
            return ErrorCode::FileAlreadyExists;
        case ENOSPC:
        case EDQUOT:
        // EFBIG, from a write past the file-size limit, is thus reported like a full disk.
        case EFBIG:
            return ErrorCode::DiskFull;
        case ENAMETOOLONG:
        case EINVAL:
            return ErrorCode::BadFileName;
        case EMFILE:
        case ENFILE:
            return ErrorCode::TooManyFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return ErrorCode::PermissionDenied;
        case EXDEV:
            return ErrorCode::RenameAcrossDisks;
        case ENOTDIR:
            return ErrorCode::PathNotFound;
        default:
            return ErrorCode::PathFileAccessError;
    }
}

}  // namespace rozori
