#pragma once

#include <string>

namespace rozori {

// A moment of local time, as the clock texts show it.
struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
};

// The source of the local time; tests give a fixed one.
class Clock {
  public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual LocalDateTime now() const = 0;
};

// "HH:MM:SS" on the 24-hour clock.
std::string timeText(const LocalDateTime& moment);
// "MM-DD-YYYY".
std::string dateText(const LocalDateTime& moment);

}  // namespace rozori
