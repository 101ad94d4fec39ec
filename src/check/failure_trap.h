#pragma once

#include <functional>

#include "check/outcome.h"
#include "check/record_checker.h"
#include "check/run_failure.h"
#include "console/clock.h"
#include "console/console_writer.h"

namespace rozori {

enum class FailureClass {
    NotFound,       // The data file could not be opened.
    Repaired,       // A line of the data file could not be read.
    Unrecoverable,  // Anything else, the copy's failures included.
};

FailureClass classify(const RunFailure& failure);

// The single handler that turns every failure of the run into its outcome.
// It shows the repaired and the unrecoverable displays itself; the
// not-found outcome's display (the not-found line, or the usage display for
// a run without an argument) is the entry's, which knows the invocation.
class FailureTrap {
  public:
    FailureTrap(ConsoleWriter& console, const Clock& clock, StepTracker& steps,
                RecordChecker& checker)
        : console_(console), clock_(clock), steps_(steps), checker_(checker) {}

    // Runs the steps of the run with the trap in place: whatever they raise,
    // a RunFailure or any other exception, ends here as an outcome.
    Outcome guard(const std::function<Outcome()>& run) noexcept;

    Outcome handle(const RunFailure& failure) noexcept;

  private:
    [[nodiscard]] RunFailure failureFrom(const std::exception_ptr& exception) const noexcept;
    Outcome chooseNotFound();
    Outcome showUnrecoverable(const RunFailure& failure) noexcept;

    ConsoleWriter& console_;
    const Clock& clock_;
    StepTracker& steps_;
    RecordChecker& checker_;
};

}  // namespace rozori
