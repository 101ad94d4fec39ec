// The unit tests' answer to the in-memory file system's fault check: the
// test that set a fault no call met, or that ran away, fails.

#include <gtest/gtest.h>

#include "memory_file_system.h"

namespace rozori::testing {

void reportFaultCheck(std::string_view problem) {
    ADD_FAILURE() << problem;
}

}  // namespace rozori::testing
