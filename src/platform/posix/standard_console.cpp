#include "platform/standard_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/sgr.h"
#include "platform/abnormal_end.h"
#include "platform/posix/file_descriptor.h"

namespace rozori {

namespace {

// NO_COLOR set and not empty, or a terminal that says it shows no colour.
bool colorRefused() {
    const char* const noColor = std::getenv("NO_COLOR");
    const char* const terminal = std::getenv("TERM");
    return (noColor != nullptr && noColor[0] != '\0') ||
           (terminal != nullptr && std::strcmp(terminal, "dumb") == 0);
}

}  // namespace

StandardConsole::StandardConsole() {
    // The environment first: where it refuses colour, no call asks the terminal.
    if (!colorRefused() && ::isatty(STDOUT_FILENO) == 1) {
        colors_ = ConsoleColors::Sgr;
    }
}

StandardConsole::~StandardConsole() {
    if (colorChanged_) {
        emit(sgrReset);
    }
    flush();
}

void StandardConsole::writeText(std::string_view bytes) {
    emit(bytes);
}

void StandardConsole::endLine() {
    emit("\n");
}

void StandardConsole::showColor(TextColor color) {
    if (colors_ == ConsoleColors::Sgr) {
        // Armed before the first colour is sent: a signal that interrupts
        // that very write still puts the terminal's colour back.
        if (!colorChanged_) {
            ConsoleRestore restore;
            restore.resetSequence = sgrReset;
            restore.fd = STDOUT_FILENO;
            armConsoleRestore(restore);
        }
        colorChanged_ = true;
        emit(sgrForeground(color));
    }
}

void StandardConsole::emit(std::string_view bytes) {
    held_.add(bytes, [this](std::string_view text) { writeOut(text); });
}

void StandardConsole::flush() {
    held_.flush([this](std::string_view text) { writeOut(text); });
}

// Straight to the descriptor, unbuffered by the C library. Showing text
// never fails the run: what cannot be written is lost.
void StandardConsole::writeOut(std::string_view bytes) const {
    if (output_ >= 0) {
        (void)writeAll(output_, bytes);
    }
}

void StandardConsole::keepOutOfFile() {
    // Whatever was held back belongs to no file either.
    held_.flush([](std::string_view) {});
    struct stat output {};
    struct stat errors {};
    const bool separate = ::fstat(STDOUT_FILENO, &output) == 0 &&
                          ::fstat(STDERR_FILENO, &errors) == 0 &&
                          (output.st_dev != errors.st_dev || output.st_ino != errors.st_ino);
    output_ = separate ? STDERR_FILENO : -1;
}

}  // namespace rozori
