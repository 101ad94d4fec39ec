#pragma once

#include <sys/types.h>

#include <string>

#include "platform/copy_place_posix.h"
#include "platform/file_descriptor_posix.h"
#include "platform/file_system.h"

namespace rozori {

// Where a new copy is to go: the open directory, the copy's name in it, and
// what the directory allows there.
struct CopySite {
    FileDescriptor directory;
    std::string name;
    CopyPlace place;
    mode_t mode = 0;  // For the new file; the umask applies as ever.
};

// The copy's life on disk, from nothing to its place under its name. The
// table of its states and transitions heads copy_file_posix.cpp; each
// transition is one member function, the only place that changes the state
// or arms and disarms the clean-up for it.
class PosixCopyFile : public CopyFile {
  public:
    explicit PosixCopyFile(CopySite site) : site_(std::move(site)) {}
    ~PosixCopyFile() override;
    PosixCopyFile(const PosixCopyFile&) = delete;
    PosixCopyFile& operator=(const PosixCopyFile&) = delete;

    // The first state, from nothing. A file that no name leads to: false,
    // and nothing made, where the file system cannot make one that the tool
    // can name later.
    bool startUnnamed();
    // A file under a temporary name of the tool's own.
    FileError startTemporary();

    FileError write(std::string_view bytes) override;
    KernelCopyResult copyFromData(InputFile& data, std::uint64_t offset,
                                  std::uint64_t length) override;
    FileError truncate(std::uint64_t size) override;
    FileError complete() override;

  private:
    enum class State { Nothing, Unnamed, Temporary, Placed, Gone };

    FileError nameUnnamed();
    FileError nameInPlace();
    FileError nameTemporarily();
    FileError moveIntoPlace();
    void withdraw();
    void abandon();
    void armRemoval(const std::string& name);
    void disarmRemoval();
    [[nodiscard]] FileError syncDirectory() const;

    CopySite site_;
    FileDescriptor file_{-1};
    State state_ = State::Nothing;
    std::string temporaryName_;  // In Temporary, and while it is being made.
};

}  // namespace rozori
