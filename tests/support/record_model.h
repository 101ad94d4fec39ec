#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "check/outcome.h"
#include "expected_output.h"
#include "progress_dots.h"

// A plain model of the format, found one byte at a time, to check the tool
// against: what a run over a data file must print and leave as its copy.
namespace rozori::testing {

// CR LF, LF or CR ends a line, a 0x1A byte ends the data, and a last line
// needs no line end.
inline std::vector<std::string> modelLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool lineStarted = false;
    for (std::size_t at = 0; at < bytes.size() && bytes[at] != '\x1a'; ++at) {
        const char byte = bytes[at];
        if (byte == '\r' || byte == '\n') {
            lines.push_back(line);
            line.clear();
            lineStarted = false;
            if (byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
                ++at;
            }
        } else {
            line += byte;
            lineStarted = true;
        }
    }
    if (lineStarted) {
        lines.push_back(line);
    }
    return lines;
}

struct ModelRun {
    Outcome outcome;
    std::string output;  // With "\n" line ends, without colour.
    std::string copy;
};

// The run without an argument over `bytes` as ZEDEV.DAT.
inline ModelRun modelRun(const std::string& bytes) {
    const std::vector<std::string> lines = modelLines(bytes);
    const std::size_t records = std::min<std::size_t>(lines.size() / 7, 10);
    const bool valid = lines.size() % 7 == 0 && lines.size() <= 70;
    ModelRun run{valid ? Outcome::Valid : Outcome::Repaired, {}, {}};
    for (std::size_t line = 0; line < records * 7; ++line) {
        run.copy += lines[line] + "\r\n";
    }
    // Short of the limit, a record that breaks off does so at the line after
    // its last; past the tenth record nothing is read.
    const int brokenAtLine =
        !valid && lines.size() < 70 ? static_cast<int>(lines.size() - 7 * records) + 1 : 0;
    const Expected expect;
    run.output = expect.checking() + progress(static_cast<int>(records), brokenAtLine) +
                 (valid ? expect.valid("ZEDEV.DAT") : expect.repaired("ZEDEV.NEW"));
    return run;
}

}  // namespace rozori::testing
