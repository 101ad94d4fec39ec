#pragma once

#include <cstdint>

namespace rozori {

// The fixed number of a step of the run. A failure carries the number of the
// step it happened in, and the unrecoverable message shows it.
struct StepNumber {
    std::int32_t value = 0;
    friend bool operator==(StepNumber, StepNumber) = default;
};

namespace steps {

inline constexpr StepNumber none{0};
inline constexpr StepNumber openDataFile{10};
inline constexpr StepNumber validEnd{500};
inline constexpr StepNumber usageDisplay{1000};
inline constexpr StepNumber badNameDisplay{1100};
inline constexpr StepNumber trapClassification{1110};
inline constexpr StepNumber unrecoverableEnd{1125};
inline constexpr StepNumber notFoundChoice{1150};
inline constexpr StepNumber defaultFileSetup{1200};

inline constexpr int linesPerRecord = 7;

// Reading line 1 to 7 of a record: steps 15, 20, ... 45.
constexpr StepNumber readLine(int line) {
    return {10 + 5 * line};
}

constexpr bool isLineRead(StepNumber step) {
    for (int line = 1; line <= linesPerRecord; ++line) {
        if (step == readLine(line)) {
            return true;
        }
    }
    return false;
}

}  // namespace steps
}  // namespace rozori
