#pragma once

#include "check/step_number.h"
#include "platform/error_code.h"

namespace rozori {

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

}  // namespace rozori
