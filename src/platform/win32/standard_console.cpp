#include "platform/standard_console.h"

#include <string>

#include "console/sgr.h"
#include "platform/abnormal_end.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace rozori {
namespace {

bool colorRefused() {
    char value[2];
    // Set and not empty: the length read is at least one.
    return ::GetEnvironmentVariableA("NO_COLOR", value, sizeof value) > 0;
}

}  // namespace

StandardConsole::StandardConsole() : output_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    // GetConsoleMode answers only for a real console, not for a file, a pipe
    // or NUL, which _isatty would also call a terminal.
    if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE ||
        ::GetConsoleMode(output_, &mode) == 0) {
        return;
    }
    console_ = true;
    if (colorRefused()) {
        return;
    }
    originalMode_ = mode;
    if (::SetConsoleMode(output_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        modeChanged_ = true;
        colors_ = ConsoleColors::Sgr;
        ConsoleRestore restore;
        restore.resetSequence = sgrReset;
        restore.console = output_;
        restore.mode = originalMode_;
        armConsoleRestore(restore);
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (::GetConsoleScreenBufferInfo(output_, &screen) != 0) {
        originalAttributes_ = screen.wAttributes;
        colors_ = ConsoleColors::TextAttributes;
    }
}

StandardConsole::~StandardConsole() {
    if (colorChanged_ && colors_ == ConsoleColors::Sgr) {
        emit(sgrReset);
    }
    flush();
    if (colorChanged_ && colors_ == ConsoleColors::TextAttributes) {
        ::SetConsoleTextAttribute(output_, originalAttributes_);
    }
    if (modeChanged_) {
        ::SetConsoleMode(output_, originalMode_);
    }
}

void StandardConsole::emit(std::string_view bytes) {
    held_.add(bytes, [this](std::string_view text) { writeOut(text); });
}

void StandardConsole::flush() {
    held_.flush([this](std::string_view text) { writeOut(text); });
}

void StandardConsole::writeText(std::string_view bytes) {
    emit(bytes);
}

void StandardConsole::endLine() {
    emit("\r\n");
}

void StandardConsole::showColor(TextColor color) {
    if (colors_ == ConsoleColors::Sgr) {
        emit(sgrForeground(color));
        colorChanged_ = true;
    } else if (colors_ == ConsoleColors::TextAttributes) {
        // The attributes apply to text written after them.
        flush();
        if (!colorChanged_) {
            ConsoleRestore restore;
            restore.console = output_;
            restore.attributes = originalAttributes_;
            armConsoleRestore(restore);
        }
        // The palette's indices are the console's own foreground attributes;
        // the background bits stay as they were.
        const auto attributes =
            static_cast<WORD>((originalAttributes_ & 0xfff0) | static_cast<WORD>(color));
        ::SetConsoleTextAttribute(output_, attributes);
        colorChanged_ = true;
    }
}

// WriteFile passes the bytes as they are; the C runtime's text mode would add
// a CR in front of every LF. A console shows text in its own code page
// unless it is given UTF-16.
void StandardConsole::writeOut(std::string_view bytes) const {
    if (output_ == nullptr) {
        return;
    }
    if (console_) {
        const std::wstring text = wideFromUtf8(bytes);
        std::wstring_view left = text;
        while (!left.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(left.size() > 16384 ? 16384 : left.size());
            if (::WriteConsoleW(output_, left.data(), chunk, &written, nullptr) == 0 ||
                written == 0) {
                return;
            }
            left.remove_prefix(written);
        }
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(bytes.size() > 65536 ? 65536 : bytes.size());
        if (::WriteFile(output_, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

void StandardConsole::keepOutOfFile() {
    held_.flush([](std::string_view) {});
    // A file is no console; standard error takes the text where it is
    // another file, else it goes nowhere.
    HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    BY_HANDLE_FILE_INFORMATION output{};
    BY_HANDLE_FILE_INFORMATION error{};
    const bool separate = errors != nullptr && errors != INVALID_HANDLE_VALUE &&
                          ::GetFileInformationByHandle(output_, &output) != 0 &&
                          (::GetFileInformationByHandle(errors, &error) == 0 ||
                           output.dwVolumeSerialNumber != error.dwVolumeSerialNumber ||
                           output.nFileIndexHigh != error.nFileIndexHigh ||
                           output.nFileIndexLow != error.nFileIndexLow);
    console_ = false;
    output_ = separate ? errors : nullptr;
}

}  // namespace rozori
