#pragma once

#include <string>
#include <string_view>

namespace rozori {

// The command tail in a Windows command line, as the original platform gave
// it to a program: the raw text after the program's name.
//
// The name ends at the first blank or tab outside double quotes, as the C
// runtime reads it (a quoted name may hold blanks); the blanks and tabs that
// follow it are skipped. Every double quote is then removed, since none can be part of a
// Windows file name: a path with blanks may be quoted and reaches the name
// rule with its inner blanks as they were.
std::string commandTailOfWindowsCommandLine(std::string_view commandLine);

}  // namespace rozori
