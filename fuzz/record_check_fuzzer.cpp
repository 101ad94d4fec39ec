// Feeds arbitrary bytes as ZEDEV.DAT through the whole run and checks it
// against a plain model of the format: the outcome, every byte printed and
// every byte of the copy. The first input byte sets how much each read of
// the data file returns, so line breaks fall across reads.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/stream_console.h"
#include "front/entry.h"
#include "memory_file_system.h"

namespace {

using rozori::Outcome;

// The lines of a data file, found one byte at a time: CR LF, LF or CR ends a
// line, a 0x1A byte ends the data, and a last line needs no line end.
std::vector<std::string> modelLines(const std::string& bytes) {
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

class FixedClock : public rozori::Clock {
  public:
    [[nodiscard]] rozori::LocalDateTime now() const override { return {2026, 12, 22, 12, 0, 0}; }
};

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    rozori::testing::MemoryFileSystem files;
    files.files["ZEDEV.DAT"] = bytes;
    files.readChunk = data[0] % 64 + 1;
    std::ostringstream out;
    rozori::StreamConsole device(out, "\n", rozori::ColorSequences::None);
    rozori::ConsoleWriter console(device);
    const FixedClock clock;

    const Outcome outcome = rozori::runTool([] { return std::string(); }, {console, clock, files});

    const std::vector<std::string> lines = modelLines(bytes);
    const std::size_t records = std::min<std::size_t>(lines.size() / 7, 10);
    const bool valid = lines.size() % 7 == 0 && lines.size() <= 70;
    std::string copy;
    for (std::size_t line = 0; line < records * 7; ++line) {
        copy += lines[line] + "\r\n";
    }
    // Eight dots a whole record; a record that breaks at line k shows k.
    std::size_t dots = 8 * records;
    if (!valid && lines.size() < 70) {
        dots += lines.size() - 7 * records + 1;
    }
    std::string output = "Checking for a VALID ZEDEV.DAT file. . .\n" + std::string(dots, '.');
    output += valid ? "\nWhew! ZEDEV.DAT is a VALID DAT file!\n"
                    : "Your corrupted ZEDEV.DAT file was rewritten as ZEDEV.NEW\n\n"
                      "Thanks you for using Roreredi Software!\n";

    require(outcome == (valid ? Outcome::Valid : Outcome::Repaired), "outcome");
    require(files.files["ZEDEV.NEW"] == copy, "the copy holds the whole records, at most ten");
    require(out.str() == output, "console output");
    require(files.files["ZEDEV.DAT"] == bytes, "the data file is unchanged");
    return 0;
}
