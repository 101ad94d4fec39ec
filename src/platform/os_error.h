#pragma once

#include "base/error_code.h"

namespace rozori {

// Maps an operating-system error number (errno on POSIX, GetLastError() on
// Windows) to the tool's error code.
ErrorCode errorCodeForOsError(int osError);

}  // namespace rozori
