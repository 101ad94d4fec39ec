#include "platform/abnormal_end.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace rozori {
namespace {

// Statically initialised, so that no lock object is ever made or copied.
SRWLOCK lock = SRWLOCK_INIT;

struct PendingCleanup {
    bool copyArmed = false;
    // As the file calls take it: any length a path can have.
    wchar_t copyPath[32768] = {};
    bool consoleArmed = false;
    HANDLE output = nullptr;
    char reset[16] = {};
    DWORD resetLength = 0;
    std::optional<DWORD> mode;
    std::optional<WORD> attributes;
    bool handlerInstalled = false;
};
PendingCleanup pending;

// Called with the lock held.
void cleanUpLocked() {
    if (pending.copyArmed) {
        // Marked for deletion already wherever the file system allows it;
        // this removes it where it did not.
        ::DeleteFileW(pending.copyPath);
        pending.copyArmed = false;
    }
    if (pending.consoleArmed) {
        pending.consoleArmed = false;
        if (pending.resetLength > 0) {
            DWORD written = 0;
            ::WriteFile(pending.output, pending.reset, pending.resetLength, &written, nullptr);
        }
        if (pending.attributes) {
            ::SetConsoleTextAttribute(pending.output, *pending.attributes);
        }
        if (pending.mode) {
            ::SetConsoleMode(pending.output, *pending.mode);
        }
    }
}

BOOL WINAPI cleanUpOnConsoleEvent(DWORD /*event*/) {
    // The lock stays held: the tool's own thread, which goes on until the
    // process ends, waits at its next step of the copy's life instead of
    // making a name that nothing would remove.
    ::AcquireSRWLockExclusive(&lock);
    cleanUpLocked();
    return FALSE;  // Then the default handler ends the process.
}

void installHandler() {
    if (!pending.handlerInstalled) {
        pending.handlerInstalled = true;
        ::SetConsoleCtrlHandler(cleanUpOnConsoleEvent, TRUE);
    }
}

}  // namespace

// Both with a CleanupHeldBack held, so that the handler finds the copy's
// name and its clean-up as one.
void armCopyRemoval(const TemporaryCopy& copy) {
    const std::wstring wide = fileSystemPath(std::string(copy.name));
    constexpr std::size_t room = sizeof pending.copyPath / sizeof pending.copyPath[0] - 1;
    const std::size_t length = wide.size() < room ? wide.size() : room;
    wide.copy(pending.copyPath, length);
    pending.copyPath[length] = L'\0';
    pending.copyArmed = true;
    installHandler();
}

void disarmCopyRemoval() {
    pending.copyArmed = false;
}

CleanupHeldBack::CleanupHeldBack(Reach /*reach*/) {
    ::AcquireSRWLockExclusive(&lock);
}

CleanupHeldBack::~CleanupHeldBack() {
    ::ReleaseSRWLockExclusive(&lock);
}

void armConsoleRestore(const ConsoleRestore& restore) {
    ::AcquireSRWLockExclusive(&lock);
    pending.output = static_cast<HANDLE>(restore.console);
    const std::size_t length = std::min(restore.resetSequence.size(), sizeof pending.reset);
    std::memcpy(pending.reset, restore.resetSequence.data(), length);
    pending.resetLength = static_cast<DWORD>(length);
    pending.mode = restore.mode;
    pending.attributes = restore.attributes;
    pending.consoleArmed = true;
    installHandler();
    ::ReleaseSRWLockExclusive(&lock);
}

void cleanUpBeforeAbnormalEnd() {
    ::AcquireSRWLockExclusive(&lock);
    cleanUpLocked();
    ::ReleaseSRWLockExclusive(&lock);
}

}  // namespace rozori
