/*
 * Converts text between UTF-8 and UTF-16, and builds on that the path for file calls. Both
 * conversions ask the system twice, once without a buffer for the length and once to fill a string
 * of that size.
 */
#include "platform/win32/wide_text.h"

#include "platform/win32/windows_api.h"

namespace rozori {

std::wstring wideFromUtf8(std::string_view text) {
    // The system's conversion fails on a length of zero, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::wstring fileSystemPath(std::string_view path) {
    std::wstring wide = wideFromUtf8(path);
    // A device or a path already in the literal form goes as it is.
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
        return wide;
    }
    // This length counts the closing null and the second call's does not, so a result that fitted
    // is smaller than needed.
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return wide;
    }
    full.resize(length);
    // MAX_PATH is 260 with the closing null: a full path of 259 characters goes as given, one of
    // 260 gets the prefix.
    if (full.size() < MAX_PATH) {
        return wide;
    }
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        return L"\\\\?\\" + full;
    }
    // A share such as \\server\share\a becomes \\?\UNC\server\share\a.
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return wide;
}

}  // namespace rozori
