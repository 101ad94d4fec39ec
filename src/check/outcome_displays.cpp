/*
 * Writes the fixed messages of a check to the console it is given, keeping no state between calls.
 * Wording depends on the cursor: dots leave a line open, and each display either ends that line
 * first or carries on along it.
 */
#include "check/outcome_displays.h"

#include <cstdint>

namespace rozori {

void showChecking(ConsoleWriter& console) {
    console.setColor(TextColor::Magenta);
    console.writeLine("Checking for a VALID ZEDEV.DAT file. . .");
}

// The empty line only ends the open row of dots, eight per record; with an empty data file there
// are none, so a blank line appears.
void showValid(ConsoleWriter& console, std::string_view inputPath) {
    console.setColor(TextColor::Red);
    console.writeLine("");
    console.write("Whew! ");
    console.write(inputPath);
    console.writeLine(" is a VALID DAT file!");
}

void showRepaired(ConsoleWriter& console, std::string_view copyPath) {
    console.setColor(TextColor::Red);
    console.write("Your corrupted ZEDEV.DAT file was rewritten as ");
    console.writeLine(copyPath);
    console.writeLine("");
    console.writeLine("Thanks you for using Roreredi Software!");
}

void showNotFound(ConsoleWriter& console, std::string_view dataPath) {
    console.write("Input file not found: ");
    console.write(dataPath);
    console.writeLine("!!");
}

// Time and date come from the one `now`, so they cannot disagree around midnight.
void showUnrecoverable(ConsoleWriter& console, const RunFailure& failure,
                       const LocalDateTime& now) {
    console.setColor(TextColor::BrightWhite);
    console.write("Unrecoverable error ");
    console.writeNumber(static_cast<std::int16_t>(failure.code));
    console.write(" in line ");
    console.writeNumber(failure.step.value);
    console.write(" at ");
    console.write(timeText(now));
    console.write(" on ");
    console.write(dateText(now));
    console.writeLine("!!");
}

}  // namespace rozori
