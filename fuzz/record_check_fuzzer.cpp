// Feeds arbitrary bytes as ZEDEV.DAT through the whole run and checks it
// against a plain model of the format: the outcome, every byte printed and
// every byte of the copy. The first input byte sets how much each read of
// the data file returns and how small the buffers are, so that line breaks
// fall across reads and records outgrow what may be written before they are
// whole.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixed_clock.h"
#include "front/entry.h"
#include "memory_file_system.h"
#include "record_model.h"
#include "recording_console.h"

namespace {

using rozori::Outcome;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

// The fuzzer sets no fault; a run that loops stops it here.
void rozori::testing::reportFaultCheck(std::string_view problem) {
    std::fprintf(stderr, "fault check: %.*s\n", static_cast<int>(problem.size()), problem.data());
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    rozori::testing::MemoryFileSystem files;
    files.files["ZEDEV.DAT"] = bytes;
    files.readChunk = data[0] % 64 + 1;
    rozori::testing::RecordingConsole device;
    rozori::ConsoleWriter console(device);
    const rozori::testing::FixedClock clock;

    // Reads of 1 to 8 bytes, a copy buffer of 1 to 10, and up to 28 bytes of
    // a record written before it is known to be whole.
    const rozori::BufferSizes sizes{static_cast<std::size_t>(data[0] % 8 + 1),
                                    static_cast<std::size_t>(data[0] / 8 % 4 * 3 + 1),
                                    static_cast<std::uint64_t>(data[0] / 32 * 4)};
    const Outcome outcome = rozori::runTool("", {console, clock, files, sizes});

    const rozori::testing::ModelRun model = rozori::testing::modelRun(bytes);
    const bool valid = model.outcome == Outcome::Valid;
    const std::string& copy = model.copy;
    const std::string& output = model.output;

    require(outcome == (valid ? Outcome::Valid : Outcome::Repaired), "outcome");
    require(files.files["ZEDEV.NEW"] == copy, "the copy holds the whole records, at most ten");
    require(device.text() == output, "console output");
    require(files.files["ZEDEV.DAT"] == bytes, "the data file is unchanged");
    require(files.largestCopy <= copy.size() + sizes.unfinishedRecord,
            "a record that breaks off costs no more writing than the bound");
    return 0;
}
