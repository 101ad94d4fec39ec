#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/sgr.h"
#include "platform/standard_console.h"

namespace rozori {

StandardConsole::StandardConsole() {
    const char* const noColor = std::getenv("NO_COLOR");
    const bool colorRefused = noColor != nullptr && noColor[0] != '\0';
    if (::isatty(STDOUT_FILENO) == 1 && !colorRefused) {
        colors_ = ConsoleColors::Sgr;
    }
}

StandardConsole::~StandardConsole() {
    if (colorChanged_) {
        emit(sgrReset);
    }
}

void StandardConsole::writeText(std::string_view bytes) {
    emit(bytes);
}

void StandardConsole::endLine() {
    emit("\n");
}

void StandardConsole::showColor(TextColor color) {
    if (colors_ == ConsoleColors::Sgr) {
        emit(sgrForeground(color));
        colorChanged_ = true;
    }
}

// Straight to the descriptor, unbuffered, so every dot shows as it is
// written. Showing text never fails the run: what cannot be written is lost.
void StandardConsole::emit(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

}  // namespace rozori
