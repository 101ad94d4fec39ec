#pragma once

#include <windows.h>

#include <string>

namespace rozori {

// Ctrl+C, Ctrl+Break or a closing console window ends the process from
// another thread. Before it does, the temporary copy is removed, if it is
// still there, and the console's mode and colours are put back, as a
// normal end puts them back. A control handler can reach nothing but
// static storage, which these functions keep.
void armCopyRemoval(const std::string& path);
void disarmCopyRemoval();
// Holds the control handler back while the copy is given its real name, so
// that the handler cannot remove the file in the middle of the move.
class CopyRemovalLock {
  public:
    CopyRemovalLock();
    ~CopyRemovalLock();
    CopyRemovalLock(const CopyRemovalLock&) = delete;
    CopyRemovalLock& operator=(const CopyRemovalLock&) = delete;
};

// The colour comes back by the reset sequence on a console that takes
// virtual-terminal sequences, else by the saved text attributes.
void armConsoleRestore(HANDLE output, DWORD mode, bool restoreMode, WORD attributes,
                       bool useResetSequence);

}  // namespace rozori
