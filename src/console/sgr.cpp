#include "console/sgr.h"

#include <array>

namespace rozori {

std::string_view sgrForeground(TextColor color) {
    // The palette is ordered as the PC text attribute (blue is bit 0, red
    // bit 2); ANSI numbers its colours the other way round.
    static constexpr std::array<std::string_view, 16> sequences = {
        "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m",
        "\x1b[33m", "\x1b[37m", "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m",
        "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};
    return sequences.at(static_cast<std::size_t>(color) & 0x0f);
}

}  // namespace rozori
