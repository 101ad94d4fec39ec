#include "console/clock.h"

#include <cstdio>

namespace rozori {
namespace {

// Each field is clamped to its printed width, so a bad reading from the
// platform can never make a text longer than its fixed form.
int clamped(int value, int highest) {
    return value < 0 ? 0 : (value > highest ? highest : value);
}

}  // namespace

std::string timeText(const LocalDateTime& moment) {
    char text[9];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", clamped(moment.hour, 99),
                  clamped(moment.minute, 99), clamped(moment.second, 99));
    return text;
}

std::string dateText(const LocalDateTime& moment) {
    char text[11];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", clamped(moment.month, 99),
                  clamped(moment.day, 99), clamped(moment.year, 9999));
    return text;
}

}  // namespace rozori
