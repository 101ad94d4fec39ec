#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "target_output.h"

// Data files of long lines, for the runs whose records the system copies.
// They are built when a test asks for one, not when the tests are listed:
// every test process would otherwise hold all of them.
namespace rozori::blackbox {

// `count` lines of `length` bytes each, every line of one letter from
// `first` on, each ended by `lineEnd`.
inline std::string longLines(int count, std::string_view lineEnd, char first = 'a',
                             std::size_t length = std::size_t{256} << 10) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += std::string(length, static_cast<char>(first + line % 26));
        text += lineEnd;
    }
    return text;
}

using FileBytes = std::string (*)();

// A file's bytes in a table of runs: given as they are, or built when the
// run needs them.
class FileContent {
  public:
    FileContent(std::string bytes)
        : bytes_(std::move(bytes)) {}                  // NOLINT(google-explicit-constructor)
    FileContent(const char* bytes) : bytes_(bytes) {}  // NOLINT(google-explicit-constructor)
    FileContent(FileBytes build) : build_(build) {}    // NOLINT(google-explicit-constructor)

    [[nodiscard]] std::string bytes() const { return build_ != nullptr ? build_() : bytes_; }

  private:
    std::string bytes_;
    FileBytes build_ = nullptr;
};

// Five records of 1.75 MiB, and what becomes of them.
inline std::string crLfRecords() {
    return longLines(35, "\r\n");
}
// After the end mark nothing is data.
inline std::string crLfRecordsThenTheEndMark() {
    return crLfRecords() + "\x1a" + "not data\r\n";
}
inline std::string lfRecords() {
    return longLines(35, "\n");
}
inline std::string crRecords() {
    return longLines(35, "\r");
}
// Three whole records with CR LF, a fourth whose third line ends with a
// lone LF, and one more.
inline std::string loneLfInFourthRecord() {
    return longLines(23, "\r\n") + longLines(1, "\n", 'x') + longLines(11, "\r\n");
}
inline std::string loneLfInFourthRecordCopied() {
    return longLines(23, "\r\n") + longLines(1, "\r\n", 'x') + longLines(11, "\r\n");
}
// A sixth record that breaks off at its fourth line.
inline std::string crLfRecordsThenABrokenOne() {
    return crLfRecords() + longLines(3, "\r\n");
}

}  // namespace rozori::blackbox
