#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace rozori::testing {
namespace {

class MemoryInputFile : public InputFile {
  public:
    MemoryInputFile(std::string content, const MemoryFileSystem& owner)
        : content_(std::move(content)), owner_(owner) {}

    ReadResult read(std::span<char> into) override {
        if (owner_.beforeEachRead) {
            owner_.beforeEachRead();
        }
        const FileFaults& faults = owner_.faults;
        std::size_t available = content_.size() - position_;
        if (faults.readFailsAt) {
            if (position_ >= *faults.readFailsAt) {
                if (faults.readRunsOutOfMemory) {
                    throw std::bad_alloc();
                }
                return {0, faults.readError};
            }
            available = std::min(available, *faults.readFailsAt - position_);
        }
        const std::size_t count = std::min({available, into.size(), owner_.readChunk});
        std::memcpy(into.data(), content_.data() + position_, count);
        position_ += count;
        changeAfterRead();
        return {count, {}};
    }

    ReadResult readAt(std::uint64_t offset, std::span<char> into) override {
        if (owner_.beforeEachRead) {
            owner_.beforeEachRead();
        }
        if (owner_.faults.positionedReadFails) {
            return {0, owner_.faults.positionedReadFails};
        }
        const std::string_view bytes = contentFrom(offset, into.size());
        std::memcpy(into.data(), bytes.data(), bytes.size());
        return {bytes.size(), {}};
    }

    bool unchangedSinceOpened() override { return !modified_; }
    [[nodiscard]] std::uint64_t blockSize() const override { return 4096; }
    [[nodiscard]] std::uint64_t sizeWhenOpened() const override { return content_.size(); }

    // Up to `length` bytes from `offset`, as the file holds them now.
    [[nodiscard]] std::string_view contentFrom(std::uint64_t offset, std::uint64_t length) const {
        if (offset >= content_.size()) {
            return {};
        }
        const auto start = static_cast<std::size_t>(offset);
        return std::string_view(content_).substr(
            start,
            static_cast<std::size_t>(std::min<std::uint64_t>(length, content_.size() - start)));
    }

  private:
    void changeAfterRead() {
        const FileFaults& faults = owner_.faults;
        if (changed_ || position_ < content_.size()) {
            return;
        }
        changed_ = true;
        if (faults.cutAfterRead) {
            content_.resize(std::min(content_.size(), *faults.cutAfterRead));
            position_ = content_.size();
            modified_ = true;
        }
        if (faults.lineBreakAfterReadAt && *faults.lineBreakAfterReadAt < content_.size()) {
            content_[*faults.lineBreakAfterReadAt] = '\n';
            modified_ = true;
        }
        if (faults.byteChangedAfterReadAt && *faults.byteChangedAfterReadAt < content_.size()) {
            content_[*faults.byteChangedAfterReadAt] = '#';
            modified_ = true;
        }
    }

    std::string content_;
    std::size_t position_ = 0;
    bool changed_ = false;
    bool modified_ = false;  // By one of the faults above.
    const MemoryFileSystem& owner_;
};

class MemoryCopyFile : public CopyFile {
  public:
    MemoryCopyFile(std::string path, MemoryFileSystem& owner)
        : path_(std::move(path)), owner_(owner) {}

    FileError write(std::string_view bytes) override {
        const FileFaults& faults = owner_.faults;
        if (faults.writeFailsAt && content_.size() + bytes.size() > *faults.writeFailsAt) {
            // As a full disk does, it takes what fits.
            content_ +=
                bytes.substr(0, *faults.writeFailsAt -
                                    std::min<std::uint64_t>(content_.size(), *faults.writeFailsAt));
            grew();
            return faults.writeError;
        }
        content_ += bytes;
        grew();
        return {};
    }

    KernelCopyResult copyFromData(InputFile& data, std::uint64_t offset,
                                  std::uint64_t length) override {
        const FileFaults& faults = owner_.faults;
        if (faults.kernelCopyRefused) {
            return {0, ErrorCode::BadFileName};
        }
        if (faults.positionedReadFails) {
            return {0, faults.positionedReadFails};
        }
        const std::string_view bytes =
            static_cast<MemoryInputFile&>(data).contentFrom(offset, length);
        if (faults.writeFailsAt && content_.size() + bytes.size() > *faults.writeFailsAt) {
            return {0, faults.writeError};
        }
        owner_.kernelCopies.push_back({offset, content_.size(), bytes.size()});
        content_ += bytes;
        grew();
        return {bytes.size(), {}};
    }

    FileError truncate(std::uint64_t size) override {
        content_.resize(static_cast<std::size_t>(size));
        return {};
    }

    FileError complete() override {
        if (owner_.faults.completeFails) {
            return owner_.faults.completeFails;
        }
        owner_.files[path_] = content_;
        return {};
    }

  private:
    void grew() {
        owner_.largestCopy = std::max<std::uint64_t>(owner_.largestCopy, content_.size());
    }

    std::string path_;
    std::string content_;
    MemoryFileSystem& owner_;
};

}  // namespace

Lookup MemoryFileSystem::locate(std::string_view dosPath) {
    std::string path(dosPath);
    if (faults.lookupFails && !files.contains(path)) {
        return {std::nullopt, faults.lookupFails};
    }
    return {files.contains(path) ? std::optional(path) : std::nullopt, {}};
}

Opened<InputFile> MemoryFileSystem::openForReading(const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) {
        return ErrorCode::FileNotFound;
    }
    return std::make_unique<MemoryInputFile>(found->second, *this);
}

Opened<CopyFile> MemoryFileSystem::createCopy(const std::string& path, const InputFile& /*data*/) {
    if (faults.createFails) {
        return *faults.createFails;
    }
    ++copiesCreated;
    return std::make_unique<MemoryCopyFile>(path, *this);
}

}  // namespace rozori::testing
