#pragma once

#include <string_view>

#include "console/text_color.h"

namespace rozori {

// Where console text really goes: a terminal, a pipe, or a test's buffer.
// Showing text never fails; a device that cannot show colour ignores it.
// A device may hold text back until flush(), or until it goes away.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;

    virtual void writeText(std::string_view bytes) = 0;
    virtual void endLine() = 0;
    virtual void showColor(TextColor color) = 0;
    virtual void flush() = 0;
};

}  // namespace rozori
