#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/file_descriptor_posix.h"
#include "platform/file_system.h"
#include "platform/path_walk_posix.h"

namespace rozori {

// The data file, opened for reading along its path one name at a time.
class PosixInputFile : public InputFile {
  public:
    PosixInputFile(FileDescriptor fd, std::vector<DirectoryEntry> route, const struct stat& opened)
        : fd_(std::move(fd)), route_(std::move(route)), opened_(opened) {}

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

    [[nodiscard]] int descriptor() const { return fd_.get(); }
    // Every name the data file's path passed through, its own last.
    [[nodiscard]] const std::vector<DirectoryEntry>& route() const { return route_; }
    [[nodiscard]] mode_t mode() const { return opened_.st_mode; }
    [[nodiscard]] std::uint64_t device() const { return opened_.st_dev; }

    // Every data file here was opened by the native file system.
    static const PosixInputFile& of(const InputFile& data) {
        return static_cast<const PosixInputFile&>(data);
    }

  private:
    FileDescriptor fd_;
    std::vector<DirectoryEntry> route_;
    struct stat opened_;  // As the file was when opened.
};

}  // namespace rozori
