#pragma once

#include <string>

namespace rozori {

// The text that follows the program's name on the command line. On POSIX,
// where the shell has already split it, the arguments joined by single
// blanks; on Windows, the command line as typed (windows_command_line.h).
std::string readCommandTail(int argc, const char* const* argv);

}  // namespace rozori
