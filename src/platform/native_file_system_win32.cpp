#include <windows.h>

#include <utility>

#include "platform/common/ascii_case.h"
#include "platform/copy_file_win32.h"
#include "platform/file_handle_win32.h"
#include "platform/native_file_system.h"
#include "platform/wide_text_win32.h"

namespace rozori {
namespace {

class Win32InputFile : public InputFile {
  public:
    Win32InputFile(FileHandle file, std::string path, const BY_HANDLE_FILE_INFORMATION& opened)
        : file_(std::move(file)), path_(std::move(path)), opened_(opened) {}

    ReadResult read(std::span<char> into) override {
        DWORD count = 0;
        if (::ReadFile(file_.get(), into.data(), chunkOf(into.size()), &count, nullptr) == 0) {
            return {0, lastOsError()};
        }
        return {count, {}};
    }

    // A read at an offset moves a synchronous handle's file pointer; the
    // sequential reads go on from where they were.
    ReadResult readAt(std::uint64_t offset, std::span<char> into) override {
        LARGE_INTEGER current{};
        if (::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &current, FILE_CURRENT) == 0) {
            return {0, lastOsError()};
        }
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        DWORD count = 0;
        const BOOL read = ::ReadFile(file_.get(), into.data(), chunkOf(into.size()), &count, &at);
        const DWORD error = ::GetLastError();
        if (::SetFilePointerEx(file_.get(), current, nullptr, FILE_BEGIN) == 0) {
            return {0, lastOsError()};
        }
        if (read == 0) {
            if (error == ERROR_HANDLE_EOF) {
                return {0, {}};
            }
            return {0, errorCodeForOsError(static_cast<int>(error))};
        }
        return {count, {}};
    }

    bool unchangedSinceOpened() override {
        BY_HANDLE_FILE_INFORMATION now{};
        return ::GetFileInformationByHandle(file_.get(), &now) != 0 &&
               now.nFileSizeHigh == opened_.nFileSizeHigh &&
               now.nFileSizeLow == opened_.nFileSizeLow &&
               now.ftLastWriteTime.dwHighDateTime == opened_.ftLastWriteTime.dwHighDateTime &&
               now.ftLastWriteTime.dwLowDateTime == opened_.ftLastWriteTime.dwLowDateTime;
    }

    // No copy is made inside the system here, so nothing is shared.
    [[nodiscard]] std::uint64_t blockSize() const override { return 4096; }

    [[nodiscard]] std::uint64_t sizeWhenOpened() const override {
        return (std::uint64_t{opened_.nFileSizeHigh} << 32U) | opened_.nFileSizeLow;
    }

    [[nodiscard]] HANDLE handle() const { return file_.get(); }
    // The path it was opened by, to tell a link from a second name.
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    FileHandle file_;
    std::string path_;
    BY_HANDLE_FILE_INFORMATION opened_;  // As the file was when opened.
};

// Whether `a` and `b` are the same file; an error when that cannot be told.
struct SameFile {
    bool same = false;
    FileError error;
};

SameFile sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (::GetFileInformationByHandle(a, &first) == 0 ||
        ::GetFileInformationByHandle(b, &second) == 0) {
        return {false, lastOsError()};
    }
    return {first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                first.nFileIndexHigh == second.nFileIndexHigh &&
                first.nFileIndexLow == second.nFileIndexLow,
            {}};
}

bool meansAbsent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The entry a path names itself, a link not followed.
FileHandle openEntry(const std::string& path) {
    return FileHandle(::CreateFileW(
        fileSystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The directory part of a path, with its separator: "C:\DATA\" for
// "C:\DATA\ZEDEV.NEW", "C:" for "C:ZEDEV.NEW", "" for "ZEDEV.NEW".
std::string directoryPrefixOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.substr(0, 2);
    }
    return {};
}

// Whether the copy may take `path`. The copy's name, not followed, being the
// data file itself is either a second name of it (a hard link, which may be
// replaced) or the file that the data file's own name is a link to, which
// must not be. A question that cannot be answered is the answer: nothing is
// created.
FileError examineCopyPlace(const std::string& path, const Win32InputFile& source) {
    const FileHandle copyEntry = openEntry(path);
    if (!copyEntry.isOpen()) {
        const DWORD error = ::GetLastError();
        return meansAbsent(error) ? FileError() : errorCodeForOsError(static_cast<int>(error));
    }
    const SameFile copyIsData = sameFile(copyEntry.get(), source.handle());
    if (copyIsData.error || !copyIsData.same) {
        return copyIsData.error;
    }
    const FileHandle dataEntry = openEntry(source.path());
    if (!dataEntry.isOpen()) {
        return lastOsError();
    }
    const SameFile dataNameIsData = sameFile(dataEntry.get(), source.handle());
    if (dataNameIsData.error) {
        return dataNameIsData.error;
    }
    return dataNameIsData.same ? FileError() : FileError(ErrorCode::FileAlreadyExists);
}

}  // namespace

NativeFileSystem::NativeFileSystem() = default;

Lookup NativeFileSystem::locate(std::string_view dosPath) {
    // Windows file names are case-insensitive already. The path is the
    // upper-cased one the messages show, so that the copy is named ZEDEV.NEW
    // whatever case the argument was typed in.
    std::string path(dosPath);
    for (char& byte : path) {
        byte = upperCaseAscii(byte);
    }
    return {path, {}};
}

Opened<InputFile> NativeFileSystem::openForReading(const std::string& path) {
    // Read as raw bytes, never through the C runtime's text mode, which would
    // swallow CR and 0x1A bytes that the tool's own line rules decide on. A
    // directory cannot be opened this way at all.
    FileHandle file(::CreateFileW(fileSystemPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr));
    if (!file.isOpen()) {
        return lastOsError();
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return ErrorCode::PathFileAccessError;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (::GetFileInformationByHandle(file.get(), &opened) == 0) {
        return lastOsError();
    }
    return std::make_unique<Win32InputFile>(std::move(file), path, opened);
}

Opened<CopyFile> NativeFileSystem::createCopy(const std::string& path, const InputFile& data) {
    // Every data file here was opened by this file system.
    const auto& source = static_cast<const Win32InputFile&>(data);
    if (FileError error = examineCopyPlace(path, source)) {
        return *error;
    }
    auto copy = std::make_unique<Win32CopyFile>(directoryPrefixOf(path), path);
    if (FileError error = copy->startTemporary()) {
        return *error;
    }
    return copy;
}

}  // namespace rozori
