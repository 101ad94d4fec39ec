#pragma once

#include <string_view>

#include "console/console_device.h"
#include "console/held_text.h"

namespace rozori {

// How the process's console shows colour.
enum class ConsoleColors {
    None,            // Redirected output, colour refused, or no way to show colour.
    Sgr,             // Terminal escape sequences.
    TextAttributes,  // The Windows console's own text attributes.
};

// The process's standard output as the tool's console. Colour is shown only
// on a real terminal or console and only while NO_COLOR is unset or empty;
// on POSIX, not on a terminal that declares itself "dumb" (TERM) either. The
// console's own colours (and on Windows its mode) come back when this
// object goes away. Bytes are written as they are, with no conversion, but
// to a Windows console, which is given the UTF-8 text as UTF-16 so that any
// name shows as it was typed. Text is held back until flush(), a colour
// shown by the console itself, or the end, and then written at once.
class StandardConsole final : public ConsoleDevice {
  public:
    StandardConsole();
    ~StandardConsole() override;
    StandardConsole(const StandardConsole&) = delete;
    StandardConsole& operator=(const StandardConsole&) = delete;

    void writeText(std::string_view bytes) override;
    void endLine() override;
    void showColor(TextColor color) override;
    void flush() override;

    // Standard output is the data file: from now on the text goes to
    // standard error, or nowhere where that is the same file.
    void keepOutOfFile();

  private:
    void emit(std::string_view bytes);
    void writeOut(std::string_view bytes) const;

    HeldText held_;
    ConsoleColors colors_ = ConsoleColors::None;
    bool colorChanged_ = false;
#if defined(_WIN32)
    // The standard output handle, and the console mode and text attributes
    // to restore.
    void* output_ = nullptr;
    unsigned long originalMode_ = 0;
    bool modeChanged_ = false;
    unsigned short originalAttributes_ = 0;
    bool console_ = false;  // A real console, not a file or a pipe.
#else
    int output_ = 1;  // Standard output, or where the text goes instead.
#endif
};

}  // namespace rozori
