#pragma once

#include "console/stream_console.h"

namespace rozori {

// The process's standard output as the tool's console. Colour is shown only
// on a terminal and only while NO_COLOR is unset or empty; the terminal's own
// colours come back when this object goes away.
class StandardConsole : public ConsoleDevice {
  public:
    StandardConsole();

    void writeText(std::string_view bytes) override { stream_.writeText(bytes); }
    void endLine() override { stream_.endLine(); }
    void showColor(TextColor color) override { stream_.showColor(color); }

  private:
    StreamConsole stream_;
};

}  // namespace rozori
