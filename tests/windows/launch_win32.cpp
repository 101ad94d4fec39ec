// Starts a program with a command line given exactly, as a Windows shell
// passes on what the user typed, and ends with its exit code: how the
// black-box tests give rozori.exe a program name that no argument vector
// can spell, quotes in the middle included.
//
//   rozori_launch.exe PROGRAM "COMMAND LINE"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    wchar_t** const arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3) {
        return 125;
    }
    std::wstring commandLine = arguments[2];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(arguments[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &process) == 0) {
        return 126;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 127;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
