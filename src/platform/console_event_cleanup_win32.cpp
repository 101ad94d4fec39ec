#include "platform/console_event_cleanup_win32.h"

#include <string>

#include "console/sgr.h"
#include "platform/abnormal_end.h"
#include "platform/wide_text_win32.h"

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
    DWORD mode = 0;
    bool restoreMode = false;
    WORD attributes = 0;
    bool useResetSequence = false;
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
        if (pending.useResetSequence) {
            DWORD written = 0;
            ::WriteFile(pending.output, sgrReset.data(), static_cast<DWORD>(sgrReset.size()),
                        &written, nullptr);
        } else {
            ::SetConsoleTextAttribute(pending.output, pending.attributes);
        }
        if (pending.restoreMode) {
            ::SetConsoleMode(pending.output, pending.mode);
        }
    }
}

BOOL WINAPI cleanUpOnConsoleEvent(DWORD /*event*/) {
    cleanUpBeforeAbnormalEnd();
    return FALSE;  // Then the default handler ends the process.
}

void installHandler() {
    if (!pending.handlerInstalled) {
        pending.handlerInstalled = true;
        ::SetConsoleCtrlHandler(cleanUpOnConsoleEvent, TRUE);
    }
}

}  // namespace

void armCopyRemoval(const std::string& path) {
    const std::wstring wide = fileSystemPath(path);
    ::AcquireSRWLockExclusive(&lock);
    constexpr std::size_t room = sizeof pending.copyPath / sizeof pending.copyPath[0] - 1;
    const std::size_t length = wide.size() < room ? wide.size() : room;
    wide.copy(pending.copyPath, length);
    pending.copyPath[length] = L'\0';
    pending.copyArmed = true;
    installHandler();
    ::ReleaseSRWLockExclusive(&lock);
}

void disarmCopyRemoval() {
    ::AcquireSRWLockExclusive(&lock);
    pending.copyArmed = false;
    ::ReleaseSRWLockExclusive(&lock);
}

CopyRemovalLock::CopyRemovalLock() {
    ::AcquireSRWLockExclusive(&lock);
}

CopyRemovalLock::~CopyRemovalLock() {
    ::ReleaseSRWLockExclusive(&lock);
}

void armConsoleRestore(HANDLE output, DWORD mode, bool restoreMode, WORD attributes,
                       bool useResetSequence) {
    ::AcquireSRWLockExclusive(&lock);
    pending.output = output;
    pending.mode = mode;
    pending.restoreMode = restoreMode;
    pending.attributes = attributes;
    pending.useResetSequence = useResetSequence;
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
