#include "platform/command_tail.h"

#include "platform/common/windows_command_line.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace rozori {

std::string readCommandTail(int /*argc*/, const char* const* /*argv*/) {
    // The C runtime's argv has already split and unquoted the arguments,
    // in the ANSI code page; the tool reads the command line as it was
    // typed, every character of it, as UTF-8.
    const wchar_t* const commandLine = ::GetCommandLineW();
    return commandTailOfWindowsCommandLine(commandLine == nullptr ? "" : utf8FromWide(commandLine));
}

}  // namespace rozori
