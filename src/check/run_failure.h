#pragma once

#include <cstdint>

#include "check/data_file_format.h"
#include "base/error_code.h"

namespace rozori {

// The fixed number of a step of the run. A failure carries the number of the
// step it happened in, and the unrecoverable message shows it.
struct StepNumber {
    std::int32_t value = 0;
    friend bool operator==(StepNumber, StepNumber) = default;
};

namespace steps {

// Every numbered step of the run has its number here, the displays' and the
// trap's own (1000, 1100, 1110, 1125, 1150) too: the run reaches them as it
// reaches any other step, though only 1110 can be carried by a failure (one
// raised while the trap completes the copy). The others are kept so that the
// run's current step always tells where it is.
inline constexpr StepNumber none{0};
inline constexpr StepNumber openDataFile{10};
inline constexpr StepNumber validEnd{500};
inline constexpr StepNumber usageDisplay{1000};
inline constexpr StepNumber badNameDisplay{1100};
inline constexpr StepNumber trapClassification{1110};
inline constexpr StepNumber unrecoverableEnd{1125};
inline constexpr StepNumber notFoundChoice{1150};
inline constexpr StepNumber defaultFileSetup{1200};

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

// What failed. The step alone cannot tell a damaged data file from a copy
// that could not be written during the same step, and only the former may
// end as "repaired".
enum class FailureSource {
    DataFile,
    Copy,
    Run,  // Anything else: out of memory, a fault inside the tool.
};

// A failing step hands this to the failure trap, which alone decides what
// happens next.
struct RunFailure {
    ErrorCode code = ErrorCode::InternalError;
    StepNumber step;
    FailureSource source = FailureSource::Run;
};

// The run's current step number: 0 at start, then each numbered step's own
// number once the run reaches it.
class StepTracker {
  public:
    void reach(StepNumber step) { current_ = step; }
    [[nodiscard]] StepNumber current() const { return current_; }

    // A failure of the current step.
    [[nodiscard]] RunFailure failure(ErrorCode code, FailureSource source) const {
        return {code, current_, source};
    }

  private:
    StepNumber current_ = steps::none;
};

}  // namespace rozori
