/*
 * Joins the arguments after argv[0] into one space-separated string.
 */
#include "platform/command_tail.h"

namespace rozori {

std::string readCommandTail(int argc, const char* const* argv) {
    std::string tail;
    for (int index = 1; index < argc; ++index) {
        // Tests the index, not `tail`, so an empty first argument keeps its separator.
        if (index > 1) {
            tail += ' ';
        }
        tail += argv[index];
    }
    return tail;
}

}  // namespace rozori
