/*
 * Installs a terminate handler that cleans up, then exits by std::_Exit, skipping destructors and
 * atexit handlers.
 */
#include "front/termination.h"

#include <cstdlib>
#include <exception>

#include "check/outcome.h"
#include "platform/abnormal_end.h"

namespace rozori {

void endUnrecoverablyOnTermination() {
    std::set_terminate([] {
        cleanUpBeforeAbnormalEnd();
        std::_Exit(exitStatusFor(Outcome::Unrecoverable));
    });
}

}  // namespace rozori
