#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rozori::testing {
namespace {

class MemoryInputFile : public InputFile {
  public:
    MemoryInputFile(std::string content, const MemoryFileSystem& owner)
        : content_(std::move(content)), owner_(owner) {}

    ReadResult read(std::span<char> into) override {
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
        return {count, {}};
    }

  private:
    std::string content_;
    std::size_t position_ = 0;
    const MemoryFileSystem& owner_;
};

class MemoryCopyFile : public CopyFile {
  public:
    MemoryCopyFile(std::string path, MemoryFileSystem& owner)
        : path_(std::move(path)), owner_(owner) {}

    FileError write(std::string_view bytes) override {
        const FileFaults& faults = owner_.faults;
        if (faults.writeFailsAt && content_.size() + bytes.size() > *faults.writeFailsAt) {
            return faults.writeError;
        }
        content_ += bytes;
        return {};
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
    std::string path_;
    std::string content_;
    MemoryFileSystem& owner_;
};

}  // namespace

std::optional<std::string> MemoryFileSystem::locate(std::string_view dosPath) {
    std::string path(dosPath);
    return files.contains(path) ? std::optional(path) : std::nullopt;
}

Opened<InputFile> MemoryFileSystem::openForReading(const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) {
        return {nullptr, ErrorCode::FileNotFound};
    }
    return {std::make_unique<MemoryInputFile>(found->second, *this), ErrorCode::InternalError};
}

Opened<CopyFile> MemoryFileSystem::createCopy(const std::string& path) {
    if (faults.createFails) {
        return {nullptr, *faults.createFails};
    }
    ++copiesCreated;
    return {std::make_unique<MemoryCopyFile>(path, *this), ErrorCode::InternalError};
}

}  // namespace rozori::testing
