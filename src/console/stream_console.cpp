#include "console/stream_console.h"

#include <array>
#include <string>

namespace rozori {
namespace {

// The SGR foreground code of each palette index. The palette is ordered as
// the PC text attribute (blue is bit 0, red bit 2), ANSI the other way round.
constexpr std::array<int, 16> sgrForeground = {30, 34, 32, 36, 31, 35, 33, 37,
                                               90, 94, 92, 96, 91, 95, 93, 97};

}  // namespace

StreamConsole::~StreamConsole() {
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
    const int code = sgrForeground.at(static_cast<std::size_t>(color));
    emit("\x1b[" + std::to_string(code) + "m");
    colorChanged_ = true;
}

void StreamConsole::restoreColor() {
    if (colorChanged_) {
        emit("\x1b[0m");
        colorChanged_ = false;
    }
}

void StreamConsole::emit(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
}

}  // namespace rozori
