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

}  // namespace rozori
