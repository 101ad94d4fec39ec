#pragma once

#include <string>
#include <string_view>

#include "progress_dots.h"

// What the tool prints and the files it reads and writes, composed from the
// tool's fixed texts, so that each test states only what makes its case.
namespace rozori::testing {

// `lineCount` numbered lines, each ended by `lineEnd`.
inline std::string dataLines(int lineCount, std::string_view lineEnd = "\r\n") {
    std::string text;
    for (int line = 1; line <= lineCount; ++line) {
        text += "record " + std::to_string((line - 1) / 7 + 1) + " line " +
                std::to_string((line - 1) % 7 + 1);
        text += lineEnd;
    }
    return text;
}

class Expected {
  public:
    explicit Expected(std::string_view lineEnd = "\n") : lineEnd_(lineEnd) {}

    [[nodiscard]] std::string line(std::string_view text) const {
        return std::string(text) + lineEnd_;
    }
    [[nodiscard]] std::string checking() const {
        return line("Checking for a VALID ZEDEV.DAT file. . .");
    }
    // Ends the line of dots, then the verdict.
    [[nodiscard]] std::string valid(std::string_view inputPath) const {
        return lineEnd_ + line("Whew! " + std::string(inputPath) + " is a VALID DAT file!");
    }
    // Continues the line of dots.
    [[nodiscard]] std::string repaired(std::string_view outputPath) const {
        return line("Your corrupted ZEDEV.DAT file was rewritten as " + std::string(outputPath)) +
               line("") + line("Thanks you for using Roreredi Software!");
    }
    [[nodiscard]] std::string usage() const {
        return bannerWith("Usage:  ROZORI [full path and filename of ZEDEV.DAT]");
    }
    [[nodiscard]] std::string badName() const {
        return bannerWith("The filename must be ZEDEV.DAT!");
    }
    [[nodiscard]] std::string notFound(std::string_view inputPath) const {
        return line("Input file not found: " + std::string(inputPath) + "!!");
    }
    // `moment` is "HH:MM:SS on MM-DD-YYYY".
    [[nodiscard]] std::string unrecoverable(int code, int step, std::string_view moment) const {
        return line("Unrecoverable error  " + std::to_string(code) + "  in line  " +
                    std::to_string(step) + "  at " + std::string(moment) + "!!");
    }

  private:
    [[nodiscard]] std::string bannerWith(std::string_view text) const {
        return line("Riduzor DAT file Fixer version 1.0") + line("") + line(text);
    }

    std::string lineEnd_;
};

}  // namespace rozori::testing
