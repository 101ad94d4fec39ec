#pragma once

#include <ostream>
#include <string_view>

#include "console/console_device.h"

namespace rozori {

// How a colour change shows in the byte stream.
enum class ColorSequences {
    None,  // Redirected output, NO_COLOR, or a console without colour.
    Sgr,   // ANSI "select graphic rendition" escape sequences.
};

// A console on a byte stream. Every write is flushed at once, so progress
// dots appear while the file is read, not when the run ends.
class StreamConsole final : public ConsoleDevice {
  public:
    StreamConsole(std::ostream& out, std::string_view lineEnd, ColorSequences colors)
        : out_(out), lineEnd_(lineEnd), colors_(colors) {}
    ~StreamConsole() override;

    StreamConsole(const StreamConsole&) = delete;
    StreamConsole& operator=(const StreamConsole&) = delete;

    void writeText(std::string_view bytes) override;
    void endLine() override;
    void showColor(TextColor color) override;

    // Gives the terminal back its own colours if the tool changed them.
    void restoreColor();

  private:
    void emit(std::string_view bytes);

    std::ostream& out_;
    std::string_view lineEnd_;
    ColorSequences colors_;
    bool colorChanged_ = false;
};

}  // namespace rozori
