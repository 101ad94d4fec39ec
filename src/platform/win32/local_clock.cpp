/*
 * Reads the wall clock in the system's time zone, dropping weekday and milliseconds.
 */
#include "platform/local_clock.h"

#include "platform/win32/windows_api.h"

namespace rozori {

LocalDateTime LocalClock::now() const {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace rozori
