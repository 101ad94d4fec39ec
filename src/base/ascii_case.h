#pragma once

#include <string_view>

namespace rozori {

// Case rules for ASCII letters alone: every other byte, UTF-8 included,
// stays as it is. The command line's and the file system's name rules both
// use them; they make no system call.
constexpr bool isLowerCaseAscii(char byte) {
    return byte >= 'a' && byte <= 'z';
}

constexpr char lowerCaseAscii(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

constexpr char upperCaseAscii(char byte) {
    return isLowerCaseAscii(byte) ? static_cast<char>(byte - 'a' + 'A') : byte;
}

constexpr bool sameIgnoringAsciiCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (lowerCaseAscii(left[index]) != lowerCaseAscii(right[index])) {
            return false;
        }
    }
    return true;
}

}  // namespace rozori
