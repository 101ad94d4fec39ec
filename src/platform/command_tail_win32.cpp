#include <windows.h>

#include "platform/command_tail.h"
#include "platform/windows_command_line.h"

namespace rozori {

std::string readCommandTail(int /*argc*/, const char* const* /*argv*/) {
    // The C runtime's argv has already split and unquoted the arguments;
    // the tool reads the command line as it was typed.
    const char* const commandLine = ::GetCommandLineA();
    return commandTailOfWindowsCommandLine(commandLine == nullptr ? "" : commandLine);
}

}  // namespace rozori
