#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/path_walk.h"

namespace rozori {

// The data file, opened at the end of the one walk along its path, and the
// directory that walk found its name in.
class PosixDataFile : public DataFile {
  public:
    explicit PosixDataFile(WalkedFile walk)
        : file_(std::make_shared<const FileDescriptor>(std::move(walk.file))),
          folder_(std::move(walk.folder)),
          name_(std::move(walk.name)),
          route_(std::move(walk.route)),
          opened_(walk.status) {}

    ReadResult read(std::span<char> into) override;
    ReadResult readAt(std::uint64_t offset, std::span<char> into) override;
    bool unchangedSinceOpened() override;

    [[nodiscard]] std::uint64_t blockSize() const override {
        // The preferred I/O size, a multiple of the block size; taken when opened.
        return opened_.st_blksize > 0 ? static_cast<std::uint64_t>(opened_.st_blksize) : 4096;
    }

    [[nodiscard]] std::uint64_t sizeWhenOpened() const override {
        return static_cast<std::uint64_t>(opened_.st_size);
    }

    [[nodiscard]] const std::string& name() const override { return name_; }
    Opened<CopyFile> createCopy(std::string_view copyName) override;

  private:
    // Shared with the copy, which the system copies bytes into from it.
    std::shared_ptr<const FileDescriptor> file_;
    FileDescriptor folder_;
    std::string name_;
    std::vector<DirectoryEntry> route_;
    struct stat opened_;  // As the file was when opened.
};

}  // namespace rozori
