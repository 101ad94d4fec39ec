#pragma once

#include <functional>

#include "check/invocation.h"
#include "check/outcome.h"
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

// What the trap needs of the check to end a run as repaired: the copy
// completed with the whole records read so far, and the repaired display.
class RepairedEnding {
  public:
    virtual Outcome endRepaired() = 0;

  protected:
    ~RepairedEnding() = default;
};

// A display that the front end owns: the usage display, which a run
// without an argument shows when its data file is missing.
using FrontDisplay = void (*)(ConsoleWriter& console);

// The single handler that turns every failure of the run into its outcome
// and its display: the not-found one for a data file that cannot be opened
// (the usage display where the invocation says so), the repaired one through
// the check for a line that cannot be read, the unrecoverable one for
// anything else.
class FailureTrap {
  public:
    // `invocation` is read when a failure comes, so it may be filled in after
    // the trap is in place.
    FailureTrap(ConsoleWriter& console, const Clock& clock, StepTracker& steps,
                const Invocation& invocation, RepairedEnding& repaired, FrontDisplay showUsage)
        : console_(console),
          clock_(clock),
          steps_(steps),
          invocation_(invocation),
          repaired_(repaired),
          showUsage_(showUsage) {}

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
    const Invocation& invocation_;
    RepairedEnding& repaired_;
    FrontDisplay showUsage_;
};

}  // namespace rozori
