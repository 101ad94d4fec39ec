#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/win32/file_handle.h"

namespace rozori {

// The copy's life on disk, from nothing to its place under its name. The
// table of its states and transitions heads win32/copy_file.cpp; each
// transition is one member function, the only place that changes the state
// or arms and disarms the clean-up for it.
class Win32CopyFile : public CopyFile {
  public:
    // `directory` is the copy's path up to its name, separator included.
    Win32CopyFile(std::string directory, std::string finalPath)
        : directory_(std::move(directory)), finalPath_(std::move(finalPath)) {}
    ~Win32CopyFile() override;
    Win32CopyFile(const Win32CopyFile&) = delete;
    Win32CopyFile& operator=(const Win32CopyFile&) = delete;

    // The first state, from nothing: a file under a temporary name of the
    // tool's own.
    FileError startTemporary();

    FileError write(std::string_view bytes) override;
    KernelCopyResult copyFromData(std::uint64_t offset, std::uint64_t length) override;
    FileError truncate(std::uint64_t size) override;
    FileError complete() override;

  private:
    enum class State { Nothing, Temporary, Placed, Gone };

    FileError moveIntoPlace();
    void abandon();

    std::string directory_;
    std::string finalPath_;
    std::string temporaryPath_;  // In Temporary, and while it is being made.
    FileHandle file_{INVALID_HANDLE_VALUE};
    State state_ = State::Nothing;
    bool marked_ = false;  // The system deletes the file unless the mark is cleared.
};

}  // namespace rozori
