#pragma once

#include "check/run_failure.h"
#include "check/step_number.h"

namespace rozori {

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
