/*
 * Keeps files as strings and plays the data file and its copy against them, failing where the
 * faults of the owning MemoryFileSystem say. Opening a path takes that file's bytes into an input
 * file, which the data file and each copy made from it share, so a change made under the check
 * shows in later positioned reads and kernel copies alike. A copy gathers its bytes privately and
 * reaches the file map when it is completed. The open files refer back to the file system for
 * faults, counters and the record of what was met, so it must outlive them. Its destructor then
 * compares the faults set with those met.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace rozori::testing {
namespace {

// Holds its own string, taken when the file was opened, so neither a change made here nor one made
// to the owner's map reaches the other.
class MemoryInputFile : public InputFile {
  public:
    MemoryInputFile(std::string content, MemoryFileSystem& owner)
        : content_(std::move(content)), owner_(owner) {}

    ReadResult read(std::span<char> into) override {
        owner_.countDataCall();
        // The hook runs before the faults and readChunk are looked at, so what it sets there
        // already counts for this read.
        if (owner_.beforeEachRead) {
            owner_.beforeEachRead();
        }
        const FileFaults& faults = owner_.faults;
        std::size_t available = content_.size() - position_;
        // A read that starts short of the fault is cut to end exactly there, and the next one
        // fails. With readFailsAt 10 and a buffer of 8, the reads give 8 bytes, 2 bytes, then the
        // error. Once readFailsOnce has had its failure the whole block is skipped, limit
        // included, so reading goes on past that point.
        if (faults.readFailsAt && !(faults.readFailsOnce && readFailed_)) {
            if (position_ >= *faults.readFailsAt) {
                readFailed_ = true;
                owner_.meet("readFailsAt", "read");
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
        // Comes after the bytes are copied out, so the read that reaches the end still hands back
        // the old content and only later calls see the change.
        changeAfterRead();
        return {count, {}};
    }

    ReadResult readAt(std::uint64_t offset, std::span<char> into) override {
        owner_.countDataCall();
        if (owner_.beforeEachRead) {
            owner_.beforeEachRead();
        }
        if (owner_.faults.positionedReadFails) {
            owner_.meet("positionedReadFails", "readAt");
            return {0, owner_.faults.positionedReadFails};
        }
        // May be shorter than the buffer near the end, and empty from the end on. The sequential
        // position stays where it is.
        const std::string_view bytes = contentFrom(offset, into.size(), "readAt");
        std::copy(bytes.begin(), bytes.end(), into.begin());
        return {bytes.size(), {}};
    }

    bool unchangedSinceOpened() override {
        // Set only when a change was really made, so a fault whose offset lies outside the file
        // leaves the file unchanged here and itself unmet.
        if (modified_) {
            owner_.meet(*modified_, "unchangedSinceOpened");
            return false;
        }
        return true;
    }
    [[nodiscard]] std::uint64_t blockSize() const override { return 4096; }
    [[nodiscard]] std::uint64_t sizeWhenOpened() const override { return content_.size(); }

    // Up to `length` bytes from `offset`, as the file holds them now, for
    // `call`, which meets a change that these bytes are asked across.
    [[nodiscard]] std::string_view contentFrom(std::uint64_t offset, std::uint64_t length,
                                               std::string_view call) {
        // After a cut, a range meets the change if it reaches past the new end: with a cut to 100,
        // 20 bytes from 90 do, 20 bytes from 80 do not. After a changed byte, the range must hold
        // that byte: with byte 100 changed, 8 bytes from 96 do. Testing offset <= changedAt_ first
        // keeps the unsigned subtraction from wrapping.
        if (modified_ && (cut_ ? offset + length > changedAt_
                               : offset <= changedAt_ && changedAt_ - offset < length)) {
            owner_.meet(*modified_, call);
        }
        if (offset >= content_.size()) {
            return {};
        }
        const auto start = static_cast<std::size_t>(offset);
        // The view points into content_, so it must be used before the next sequential read, which
        // may change the string.
        return std::string_view(content_).substr(
            start,
            static_cast<std::size_t>(std::min<std::uint64_t>(length, content_.size() - start)));
    }

  private:
    void changeAfterRead() {
        const FileFaults& faults = owner_.faults;
        // Acts once, in the read that takes the last byte, or in the first read of an empty file.
        // changed_ is set even when no fault asks for a change.
        if (changed_ || position_ < content_.size()) {
            return;
        }
        changed_ = true;
        if (faults.cutAfterRead && *faults.cutAfterRead < content_.size()) {
            content_.resize(*faults.cutAfterRead);
            // Keeps the position within the shortened content; otherwise the subtraction in read
            // would wrap to a huge count.
            position_ = content_.size();
            modify("cutAfterRead", content_.size());
            cut_ = true;
        }
        if (faults.lineBreakAfterReadAt && *faults.lineBreakAfterReadAt < content_.size()) {
            content_[*faults.lineBreakAfterReadAt] = '\n';
            modify("lineBreakAfterReadAt", *faults.lineBreakAfterReadAt);
        }
        if (faults.byteChangedAfterReadAt && *faults.byteChangedAfterReadAt < content_.size()) {
            content_[*faults.byteChangedAfterReadAt] = '#';
            modify("byteChangedAfterReadAt", *faults.byteChangedAfterReadAt);
        }
    }

    // Keeps a view of the name, so callers pass string literals. Only the latest change is
    // remembered, so of several set together the earlier ones would end up unmet.
    void modify(const char* fault, std::size_t at) {
        modified_ = fault;
        changedAt_ = at;
    }

    std::string content_;
    std::size_t position_ = 0;
    bool readFailed_ = false;
    bool changed_ = false;
    // The fault that changed the file, and where: the offset of the byte
    // changed, or the new end of a file cut short.
    std::optional<std::string_view> modified_;
    std::size_t changedAt_ = 0;
    bool cut_ = false;
    MemoryFileSystem& owner_;
};

// Shares ownership of the input file, so its bytes stay available to copyFromData even if the data
// file object goes first.
class MemoryCopyFile : public CopyFile {
  public:
    MemoryCopyFile(std::string path, std::shared_ptr<MemoryInputFile> data, MemoryFileSystem& owner)
        : path_(std::move(path)), data_(std::move(data)), owner_(owner) {}

    FileError write(std::string_view bytes) override {
        const FileFaults& faults = owner_.faults;
        if (writeFails(bytes.size(), "write")) {
            // With writeFailsAt 10 and 8 bytes held, a write of 5 adds 2 and returns the error.
            // With writeFailsOnce it adds none, so the same bytes can be written again without
            // doubling.
            if (!faults.writeFailsOnce) {
                // As a full disk does, it takes what fits.
                content_ += bytes.substr(0, room(*faults.writeFailsAt));
                grew();
            }
            return faults.writeError;
        }
        content_ += bytes;
        grew();
        return {};
    }

    KernelCopyResult copyFromData(std::uint64_t offset, std::uint64_t length) override {
        const FileFaults& faults = owner_.faults;
        owner_.countDataCall();
        ++owner_.copyFromDataCalls;
        // A refusal is not an error: it sets the third member and leaves the error empty. The call
        // has been counted by then, but no fault is met.
        if (faults.kernelCopyRefused) {
            return {0, {}, true};
        }
        if (faults.positionedReadFails) {
            owner_.meet("positionedReadFails", "copyFromData");
            return {0, faults.positionedReadFails};
        }
        std::string_view bytes = data_->contentFrom(offset, length, "copyFromData");
        if (writeFails(bytes.size(), "copyFromData")) {
            return {0, faults.writeError};
        }
        FileError error;
        // Gives both a count and an error: with the limit at 10 and 8 bytes held, a copy of 5 adds
        // 2 and returns 2 with DeviceIoError. A caller has to account for those 2 bytes before it
        // goes on by other means.
        if (faults.kernelCopyFailsAt &&
            content_.size() + bytes.size() > *faults.kernelCopyFailsAt) {
            owner_.meet("kernelCopyFailsAt", "copyFromData");
            bytes = bytes.substr(0, room(*faults.kernelCopyFailsAt));
            error = ErrorCode::DeviceIoError;
        }
        // Recorded before the append, while the size is still the offset at which these bytes will
        // start in the copy.
        owner_.kernelCopies.push_back({offset, content_.size(), bytes.size()});
        content_ += bytes;
        grew();
        return {bytes.size(), error};
    }

    FileError truncate(std::uint64_t size) override {
        if (owner_.faults.truncateFails) {
            owner_.meet("truncateFails", "truncate");
            return owner_.faults.truncateFails;
        }
        // largestCopy keeps its earlier peak, so a test can still see how far the copy grew before
        // it was cut back.
        content_.resize(static_cast<std::size_t>(size));
        return {};
    }

    FileError complete() override {
        if (owner_.faults.completeFails) {
            owner_.meet("completeFails", "complete");
            return owner_.faults.completeFails;
        }
        // Replaces whatever the map held under this path. When completing fails, the map is left
        // as it was.
        owner_.files[path_] = content_;
        return {};
    }

  private:
    // Whether `count` more bytes meet writeFailsAt, for `call`.
    bool writeFails(std::uint64_t count, std::string_view call) {
        const FileFaults& faults = owner_.faults;
        // Filling the copy exactly to the limit passes: with the limit at 10 and 8 bytes held, 2
        // more go through and 3 fail.
        if (!faults.writeFailsAt || content_.size() + count <= *faults.writeFailsAt ||
            (faults.writeFailsOnce && writeFailed_)) {
            return false;
        }
        writeFailed_ = true;
        owner_.meet("writeFailsAt", call);
        return true;
    }

    // How much fits before the copy would grow past `limit`.
    [[nodiscard]] std::size_t room(std::uint64_t limit) const {
        // Zero when the copy is already past the limit, as plain writes can take it past
        // kernelCopyFailsAt; the min keeps the subtraction from wrapping.
        return static_cast<std::size_t>(limit - std::min<std::uint64_t>(content_.size(), limit));
    }

    void grew() {
        owner_.largestCopy = std::max<std::uint64_t>(owner_.largestCopy, content_.size());
    }

    std::string path_;
    std::string content_;
    bool writeFailed_ = false;
    std::shared_ptr<MemoryInputFile> data_;
    MemoryFileSystem& owner_;
};

// The data file and the directory it was found in: the copy goes beside it,
// and shares the file's bytes for the copies inside the system.
class MemoryDataFile : public DataFile {
  public:
    MemoryDataFile(const std::string& path, std::shared_ptr<MemoryInputFile> file,
                   MemoryFileSystem& owner)
        : file_(std::move(file)), owner_(owner) {
        // Splits after the last separator of either kind: "PLACE\ZEDEV.DAT" gives "PLACE\" and
        // "ZEDEV.DAT". Without a separator the directory is empty and the copy's path is its bare
        // name.
        const std::size_t separator = path.find_last_of("/\\");
        const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
        directory_ = path.substr(0, nameStart);
        name_ = path.substr(nameStart);
    }

    ReadResult read(std::span<char> into) override { return file_->read(into); }
    ReadResult readAt(std::uint64_t offset, std::span<char> into) override {
        return file_->readAt(offset, into);
    }
    bool unchangedSinceOpened() override { return file_->unchangedSinceOpened(); }
    [[nodiscard]] std::uint64_t blockSize() const override { return file_->blockSize(); }
    [[nodiscard]] std::uint64_t sizeWhenOpened() const override { return file_->sizeWhenOpened(); }
    [[nodiscard]] const std::string& name() const override { return name_; }

    Opened<CopyFile> createCopy(std::string_view copyName) override {
        if (owner_.faults.createFails) {
            owner_.meet("createFails", "createCopy");
            return *owner_.faults.createFails;
        }
        // Counts only the copies really created, not the attempts that createFails turned away.
        ++owner_.copiesCreated;
        return std::make_unique<MemoryCopyFile>(directory_ + std::string(copyName), file_, owner_);
    }

  private:
    std::shared_ptr<MemoryInputFile> file_;
    std::string directory_;  // With its separator, or empty.
    std::string name_;
    MemoryFileSystem& owner_;
};

// The faults set, by their names in FileFaults.
std::vector<std::string_view> faultsSet(const FileFaults& faults) {
    // The names must match those given to meet, or a fault that was met would still be reported.
    // Fields that only shape another fault, such as readError or writeFailsOnce, are left out
    // because no call meets them by name. A new fault needs its line here to be checked at all.
    std::vector<std::string_view> set;
    const auto add = [&set](bool isSet, std::string_view name) {
        if (isSet) {
            set.push_back(name);
        }
    };
    add(faults.readFailsAt.has_value(), "readFailsAt");
    add(faults.positionedReadFails.has_value(), "positionedReadFails");
    add(faults.cutAfterRead.has_value(), "cutAfterRead");
    add(faults.lineBreakAfterReadAt.has_value(), "lineBreakAfterReadAt");
    add(faults.byteChangedAfterReadAt.has_value(), "byteChangedAfterReadAt");
    add(faults.openFails.has_value(), "openFails");
    add(faults.createFails.has_value(), "createFails");
    add(faults.writeFailsAt.has_value(), "writeFailsAt");
    add(faults.kernelCopyFailsAt.has_value(), "kernelCopyFailsAt");
    add(faults.truncateFails.has_value(), "truncateFails");
    add(faults.completeFails.has_value(), "completeFails");
    return set;
}

}  // namespace

MemoryFileSystem::~MemoryFileSystem() {
    // Looks at the faults as they stand now, so one cleared during the test is no longer asked
    // for.
    for (const std::string_view fault : faultsSet(faults)) {
        if (!met_.contains(fault)) {
            reportFaultCheck("FileFaults::" + std::string(fault) + " is set, but no call met it");
        }
    }
}

void MemoryFileSystem::meet(std::string_view fault, std::string_view call) {
    met_.emplace(fault);
    // Only neighbours are merged: write, write, truncate, write is listed as write, truncate,
    // write. The fault is noted above in either case.
    if (failedCalls.empty() || failedCalls.back() != call) {
        failedCalls.emplace_back(call);
    }
}

void MemoryFileSystem::countDataCall() {
    // The count runs over all files opened from this file system and is never reset.
    if (++dataCalls_ > dataCallLimit) {
        // Reported before the throw, so the problem is noted even if the running code catches the
        // exception.
        reportFaultCheck("the run made more than " + std::to_string(dataCallLimit) +
                         " calls on the data file");
        throw std::length_error("too many calls on the data file");
    }
}

Opened<DataFile> MemoryFileSystem::openDataFile(std::string_view dosPath) {
    std::string path(dosPath);
    // The path must equal the key exactly, letter case included. A missing file is answered before
    // openFails is looked at, so that fault is met only for a path that is in the map.
    const auto found = files.find(path);
    if (found == files.end()) {
        return ErrorCode::FileNotFound;
    }
    if (faults.openFails) {
        meet("openFails", "openDataFile");
        return *faults.openFails;
    }
    return std::make_unique<MemoryDataFile>(
        path, std::make_shared<MemoryInputFile>(found->second, *this), *this);
}

}  // namespace rozori::testing
