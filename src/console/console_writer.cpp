#include "console/console_writer.h"

#include <charconv>

namespace rozori {

void ConsoleWriter::setColor(TextColor color) {
    if (color_ == color) {
        return;  // Already the colour of what follows.
    }
    color_ = color;
    device_.showColor(color);
}

void ConsoleWriter::write(std::string_view text) {
    device_.writeText(text);
}

void ConsoleWriter::writeLine(std::string_view text) {
    device_.writeText(text);
    device_.endLine();
}

void ConsoleWriter::writeNumber(std::int32_t value) {
    // Room for a sign, ten digits and the trailing blank.
    char form[16] = {' '};
    char* const digitsStart = value < 0 ? form : form + 1;
    const auto [digitsEnd, error] = std::to_chars(digitsStart, form + sizeof form - 1, value);
    (void)error;  // The buffer always holds a 32-bit number.
    *digitsEnd = ' ';
    device_.writeText(std::string_view(form, static_cast<std::size_t>(digitsEnd + 1 - form)));
}

void ConsoleWriter::flush() {
    device_.flush();
}

}  // namespace rozori
