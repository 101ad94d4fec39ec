#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console_device.h"
#include "console/text_color.h"

namespace rozori {

// The one way the tool prints. It continues or ends the current line, keeps
// the current foreground colour and prints numbers in one fixed form.
class ConsoleWriter {
  public:
    explicit ConsoleWriter(ConsoleDevice& device) : device_(device) {}

    void setColor(TextColor color);
    void write(std::string_view text);
    void writeLine(std::string_view text);
    // A blank (or a minus sign), the digits, and a trailing blank: 62 is " 62 ".
    void writeNumber(std::int32_t value);
    // Shows what the device holds back: before the tool waits, so that the
    // progress already made is seen.
    void flush();

  private:
    ConsoleDevice& device_;
    // Empty until the tool sets a colour: text then keeps the console's own.
    std::optional<TextColor> color_;
};

}  // namespace rozori
