/*
 * Splits the current time into local fields, or returns a default value.
 */
#include "platform/local_clock.h"

#include <ctime>

namespace rozori {

LocalDateTime LocalClock::now() const {
    const time_t seconds = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace rozori
