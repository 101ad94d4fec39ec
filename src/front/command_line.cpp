/*
 * Turns the raw command tail into a run mode and the paths that go with it. The tail is trimmed
 * and upper-cased first, and the result is tested in turn for being empty, for the usage request
 * and against the name rule.
 */
#include "front/command_line.h"

#include "front/file_name_rule.h"
#include "base/ascii_case.h"

namespace rozori {
namespace {

constexpr std::string_view usageRequest = "/?";

}  // namespace

std::string_view trimCommandTail(std::string_view commandTail) {
    const std::size_t first = commandTail.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = commandTail.find_last_not_of(' ');
    // Both ends are inclusive, hence the + 1: in "  a b " first is 2 and last is 4, which gives
    // the three bytes "a b".
    return commandTail.substr(first, last - first + 1);
}

std::string normalizeCommandTail(std::string_view commandTail) {
    std::string text(trimCommandTail(commandTail));
    for (char& byte : text) {
        byte = upperCaseAscii(byte);
    }
    return text;
}

CommandLine parseCommandLine(std::string_view commandTail) {
    CommandLine line;
    line.invocation.argumentText = normalizeCommandTail(commandTail);
    const std::string& argument = line.invocation.argumentText;
    if (argument.empty()) {
        line.mode = RunMode::CheckDefaultFile;
        line.invocation.inputPath = dataFileName;
        line.invocation.typedPath = dataFileName;
        line.invocation.usageOnMissing = true;
    } else if (argument == usageRequest) {
        line.mode = RunMode::ShowUsage;
        line.invocation.usageOnMissing = true;
    } else if (!namesDataFile(argument)) {
        line.mode = RunMode::RefuseName;
    } else {
        line.mode = RunMode::CheckNamedFile;
        line.invocation.inputPath = argument;
        // Trimmed from the raw tail again, as argument has lost the letter case that was typed.
        line.invocation.typedPath = trimCommandTail(commandTail);
    }
    return line;
}

}  // namespace rozori
