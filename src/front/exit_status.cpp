/*
 * Maps each outcome to a process exit status: 0 for Valid and Usage, and a different non-zero
 * number for each of the others.
 */
#include "front/exit_status.h"

namespace rozori {

int exitStatusFor(Outcome outcome) {
    switch (outcome) {
        case Outcome::Valid:
        case Outcome::Usage:
            return 0;
        case Outcome::Repaired:
            return 1;
        case Outcome::BadName:
            return 2;
        case Outcome::NotFound:
            return 3;
        case Outcome::Unrecoverable:
            return 4;
    }
    // Reached by a value that matches no case; it counts as unrecoverable.
    return 4;
}

}  // namespace rozori
