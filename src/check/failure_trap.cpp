#include "check/failure_trap.h"

#include <exception>
#include <new>

#include "check/outcome_displays.h"

namespace rozori {

FailureClass classify(const RunFailure& failure) {
    if (failure.source != FailureSource::DataFile) {
        return FailureClass::Unrecoverable;
    }
    // Only a data file that is not there to read is "not found": one that
    // could not be opened for want of memory or descriptors, or by an I/O
    // error, is there, and its failure is told as it is.
    if (failure.step == steps::openDataFile) {
        return failure.code == ErrorCode::FileNotFound ? FailureClass::NotFound
                                                       : FailureClass::Unrecoverable;
    }
    if (steps::isLineRead(failure.step)) {
        return FailureClass::Repaired;
    }
    return FailureClass::Unrecoverable;
}

Outcome FailureTrap::guard(const std::function<Outcome()>& run) noexcept {
    try {
        return run();
    } catch (...) {
        // The failure is built before handle moves the tracker on, so it keeps the step at which
        // the run stopped.
        return handle(failureFrom(std::current_exception()));
    }
}

Outcome FailureTrap::handle(const RunFailure& failure) noexcept {
    steps_.reach(steps::trapClassification);
    try {
        switch (classify(failure)) {
            case FailureClass::NotFound:
                return chooseNotFound();
            case FailureClass::Repaired:
                return repaired_.endRepaired();
            case FailureClass::Unrecoverable:
                break;
        }
    } catch (...) {
        // The outcome itself failed, say the copy could not be completed for
        // the repaired display: that failure is the one to report.
        return showUnrecoverable(failureFrom(std::current_exception()));
    }
    return showUnrecoverable(failure);
}

RunFailure FailureTrap::failureFrom(const std::exception_ptr& exception) const noexcept {
    try {
        std::rethrow_exception(exception);
    } catch (const RunFailure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return steps_.failure(ErrorCode::OutOfMemory, FailureSource::Run);
    } catch (...) {
        return steps_.failure(ErrorCode::InternalError, FailureSource::Run);
    }
}

Outcome FailureTrap::chooseNotFound() {
    steps_.reach(steps::notFoundChoice);
    if (invocation_.usageOnMissing) {
        showUsage_(console_);
    } else {
        showNotFound(console_, invocation_.inputPath);
    }
    return Outcome::NotFound;
}

// The qualified call inside reaches the free function, which this member's name hides.
Outcome FailureTrap::showUnrecoverable(const RunFailure& failure) noexcept {
    // One reading of the clock, so that time and date agree around midnight.
    rozori::showUnrecoverable(console_, failure, clock_.now());
    steps_.reach(steps::unrecoverableEnd);
    return Outcome::Unrecoverable;
}

}  // namespace rozori
