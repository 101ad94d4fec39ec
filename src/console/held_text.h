#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace rozori {

// Console text kept back so that it reaches the console in one write
// instead of one a dot. Fixed in size: holding text never allocates, so
// that even a run out of memory can still say so.
class HeldText {
  public:
    static constexpr std::size_t capacity = 1024;

    // Holds `bytes`, writing out what is held first (by `writeOut`) when
    // they do not fit, and writing them straight out when they never can.
    template <class WriteOut>
    void add(std::string_view bytes, WriteOut&& writeOut) {
        if (hold(bytes)) {
            return;
        }
        flush(writeOut);
        if (!hold(bytes)) {
            writeOut(bytes);
        }
    }

    template <class WriteOut>
    void flush(WriteOut&& writeOut) {
        writeOut(std::string_view(bytes_.data(), size_));
        size_ = 0;
    }

  private:
    // Holds `bytes` after what is held already; false, holding none of
    // them, when they do not fit.
    bool hold(std::string_view bytes) {
        if (bytes.size() > capacity - size_) {
            return false;
        }
        std::memcpy(bytes_.data() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
        return true;
    }

    std::array<char, capacity> bytes_{};
    std::size_t size_ = 0;
};

}  // namespace rozori
