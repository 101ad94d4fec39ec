#pragma once

#include <cstdint>

namespace rozori {

// The kind of a failure, numbered as the classic BASIC run-time errors that
// users of DOS-era tools know. The unrecoverable message shows the number.
enum class ErrorCode : std::int16_t {
    OutOfMemory = 7,
    InternalError = 51,
    FileNotFound = 53,
    FileAlreadyOpen = 55,
    DeviceIoError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    BadFileName = 64,
    TooManyFiles = 67,
    PermissionDenied = 70,
    RenameAcrossDisks = 74,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

}  // namespace rozori
