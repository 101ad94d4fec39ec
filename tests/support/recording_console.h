#pragma once

#include <string>
#include <string_view>

#include "console/console_device.h"
#include "console/sgr.h"

namespace rozori::testing {

// A console device that keeps what it is given, for tests of what the tool
// prints: text as it is, every line end as "\n", and every colour change
// as its SGR sequence where asked for. The terminal's own handling (when to
// show colour, how to put it back) is the real device's, tested on its own.
class RecordingConsole final : public ConsoleDevice {
  public:
    enum class Colors { Hidden, Shown };

    explicit RecordingConsole(Colors colors = Colors::Hidden) : colors_(colors) {}

    void writeText(std::string_view bytes) override { text_ += bytes; }
    void endLine() override { text_ += '\n'; }
    void showColor(TextColor color) override {
        if (colors_ == Colors::Shown) {
            text_ += sgrForeground(color);
        }
    }

    void flush() override { shown_ = text_.size(); }

    [[nodiscard]] const std::string& text() const { return text_; }
    // What a real console would show by now: the text up to the last flush.
    [[nodiscard]] std::string shown() const { return text_.substr(0, shown_); }

  private:
    Colors colors_;
    std::string text_;
    std::size_t shown_ = 0;
};

}  // namespace rozori::testing
