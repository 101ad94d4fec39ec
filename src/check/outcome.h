#pragma once

namespace rozori {

// How a run ends. Every outcome is final.
enum class Outcome {
    Usage,
    BadName,
    NotFound,
    Valid,
    Repaired,
    Unrecoverable,
};

// The process exit status that each outcome ends with.
constexpr int exitStatusFor(Outcome outcome) {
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
    return 4;
}

}  // namespace rozori
