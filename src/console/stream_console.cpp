/*
 * Writes text, line ends and colour sequences to a stream, all through emit(), which flushes each
 * time. showColor() records that a colour was sent, so that restoreColor() sends a reset only when
 * one is due.
 */
#include "console/stream_console.h"

#include "console/sgr.h"

namespace rozori {

StreamConsole::~StreamConsole() {
    // The stream is held by reference and must still exist here.
    restoreColor();
}

void StreamConsole::writeText(std::string_view bytes) {
    emit(bytes);
}

void StreamConsole::endLine() {
    emit(lineEnd_);
}

void StreamConsole::showColor(TextColor color) {
    if (colors_ == ColorSequences::None) {
        return;
    }
    emit(sgrForeground(color));
    colorChanged_ = true;
}

void StreamConsole::restoreColor() {
    if (colorChanged_) {
        emit(sgrReset);
        // Keeps the destructor from sending a second reset.
        colorChanged_ = false;
    }
}

void StreamConsole::emit(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
}

}  // namespace rozori
