#pragma once

#include "check/outcome.h"

namespace rozori {

// The process exit status of each outcome.
int exitStatusFor(Outcome outcome);

}  // namespace rozori
