#include "platform/linux_extras.h"

namespace rozori {

// POSIX has no way to catch the signals a C library keeps for itself; a run
// that one of them ends can leave the copy's temporary name behind.
void catchReservedSignalsAs(int /*handled*/) {}

}  // namespace rozori
