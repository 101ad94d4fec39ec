#pragma once

namespace rozori {

// What must happen even when the process cannot end normally: the named
// temporary copy removed, the console's colours (and mode) put back.
// Async-signal-safe; it allocates nothing.
void cleanUpBeforeAbnormalEnd();

}  // namespace rozori
