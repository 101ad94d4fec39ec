// Throughput of the line scanner against a plain memchr over the same
// buffer, which looks for one byte where the scanner looks for three.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "check/line_break_search.h"
#include "check/line_reader.h"
#include "platform/file_system.h"

namespace rozori {
namespace {

// A buffer of `size` bytes of text with a line feed every `lineLength` bytes.
std::string textWithLines(std::size_t size, std::size_t lineLength) {
    std::string text(size, 'x');
    for (std::size_t at = lineLength - 1; at < size; at += lineLength) {
        text[at] = '\n';
    }
    return text;
}

const char* findWithMemchr(const char* begin, const char* end) {
    const void* const found = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
    return found == nullptr ? end : static_cast<const char*>(found);
}

// Counts the line breaks that `find` finds. Arguments: buffer size, line length.
template <const char* (*find)(const char*, const char*)>
void countBreaks(benchmark::State& state) {
    const std::string text = textWithLines(static_cast<std::size_t>(state.range(0)),
                                           static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        const char* at = text.data();
        const char* const end = text.data() + text.size();
        std::size_t breaks = 0;
        while ((at = find(at, end)) != end) {
            ++breaks;
            ++at;
        }
        benchmark::DoNotOptimize(breaks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void lineBreakSearch(benchmark::State& state) {
    countBreaks<findLineBreak>(state);
}
// memchr looks for one byte where the scanner looks for three.
void plainMemchr(benchmark::State& state) {
    countBreaks<findWithMemchr>(state);
}

// The whole line reader, buffer refills included, over an in-memory file.
class RepeatingFile : public InputFile {
  public:
    explicit RepeatingFile(const std::string& text) : text_(text) {}
    ReadResult read(std::span<char> into) override {
        const std::size_t count = std::min(into.size(), text_.size() - position_);
        std::memcpy(into.data(), text_.data() + position_, count);
        position_ += count;
        return {count, {}};
    }
    ReadResult readAt(std::uint64_t /*offset*/, std::span<char> /*into*/) override { return {}; }
    bool unchangedSinceOpened() override { return true; }
    [[nodiscard]] std::uint64_t blockSize() const override { return 4096; }
    [[nodiscard]] std::uint64_t sizeWhenOpened() const override { return text_.size(); }

  private:
    const std::string& text_;
    std::size_t position_ = 0;
};

class CountingSink : public LineSink {
  public:
    void take(std::string_view piece, std::uint64_t /*offset*/) override { bytes += piece.size(); }
    std::size_t bytes = 0;
};

void lineReader(benchmark::State& state) {
    const std::string text = textWithLines(static_cast<std::size_t>(state.range(0)),
                                           static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        LineReader reader(std::make_unique<RepeatingFile>(text));
        CountingSink sink;
        while (reader.hasMoreData()) {
            reader.readLine(sink);
        }
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr std::int64_t mebibyte = 1 << 20;

BENCHMARK(lineBreakSearch)
    ->Args({mebibyte, 80})
    ->Args({mebibyte, 64 * 1024})
    ->Args({mebibyte, 2 * mebibyte});
BENCHMARK(plainMemchr)
    ->Args({mebibyte, 80})
    ->Args({mebibyte, 64 * 1024})
    ->Args({mebibyte, 2 * mebibyte});
BENCHMARK(lineReader)->Args({16 * mebibyte, 80})->Args({16 * mebibyte, 32 * mebibyte});

}  // namespace
}  // namespace rozori

BENCHMARK_MAIN();
