#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/copy_place.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/path_walk.h"

namespace rozori {

// The data file a copy is made of, as the one walk along its path found it.
struct CopyOrigin {
    int folder = -1;  // The directory that holds the data file's name.
    std::string_view copyName;
    const std::vector<DirectoryEntry>& route;
    const struct stat& data;  // As the data file was when opened.
    std::shared_ptr<const FileDescriptor> dataFile;
};

// The copy's life on disk, from nothing to its place under its name. The
// table of its states and transitions heads posix/copy_file.cpp; each
// transition is one member function, the only place that changes the state
// or arms and disarms the clean-up for it.
class PosixCopyFile : public CopyFile {
  public:
    // Picks the copy's place and its first state, and starts it there.
    static Opened<CopyFile> create(const CopyOrigin& origin);

    ~PosixCopyFile() override;
    PosixCopyFile(const PosixCopyFile&) = delete;
    PosixCopyFile& operator=(const PosixCopyFile&) = delete;

    FileError write(std::string_view bytes) override;
    KernelCopyResult copyFromData(std::uint64_t offset, std::uint64_t length) override;
    FileError truncate(std::uint64_t size) override;
    FileError complete() override;

  private:
    enum class State { Nothing, Unnamed, Temporary, Placed, Gone };

    PosixCopyFile(FileDescriptor directory, std::string name, CopyPlace place,
                  const CopyOrigin& origin);

    // Transitions.
    bool startUnnamed();
    FileError startTemporary();
    FileError nameInPlace();
    FileError nameTemporarily();
    FileError moveIntoPlace();
    void withdraw();
    void abandon();

    // Helpers of the transitions.
    void expectState(std::initializer_list<State> from) const;
    FileError nameUnnamed();
    FileError shareAsTheData(bool ownerOnly);
    [[nodiscard]] FileError nameStillSpares() const;
    [[nodiscard]] FileError syncDirectory() const;

    FileDescriptor directory_;  // Open for reading, and held while the copy lives.
    std::string name_;
    CopyPlace place_;
    struct stat data_;  // The data file, as it was when opened.
    std::shared_ptr<const FileDescriptor> dataFile_;
    FileDescriptor file_{-1};
    struct stat made_ {};  // The copy's file as it was made.
    State state_ = State::Nothing;
    std::string temporaryName_;  // In Temporary.
};

}  // namespace rozori
