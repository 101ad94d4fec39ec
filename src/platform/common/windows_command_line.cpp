/*
 * Moves an index past the program's name and the blanks after it, then copies the rest without
 * quotes.
 */
#include "platform/common/windows_command_line.h"

namespace rozori {
namespace {

bool isBlankOrTab(char byte) {
    return byte == ' ' || byte == '\t';
}

}  // namespace

std::string commandTailOfWindowsCommandLine(std::string_view commandLine) {
    std::size_t at = 0;
    if (!commandLine.empty() && commandLine.front() == '"') {
        const std::size_t closing = commandLine.find('"', 1);
        // Without a closing quote the whole line is the name, leaving no tail.
        at = closing == std::string_view::npos ? commandLine.size() : closing + 1;
    }
    while (at < commandLine.size() && !isBlankOrTab(commandLine[at])) {
        ++at;
    }
    while (at < commandLine.size() && isBlankOrTab(commandLine[at])) {
        ++at;
    }
    std::string tail;
    // A bare name leaves the index at the size, which substr accepts as empty.
    for (const char byte : commandLine.substr(at)) {
        if (byte != '"') {
            tail += byte;
        }
    }
    return tail;
}

}  // namespace rozori
