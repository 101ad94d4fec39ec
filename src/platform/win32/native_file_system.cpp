#include "platform/native_file_system.h"

#include <utility>

#include "base/ascii_case.h"
#include "platform/win32/copy_file.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace rozori {
namespace {

FileError examineCopyPlace(const std::string& path, HANDLE data, const std::string& dataPath);
std::string directoryPrefixOf(const std::string& path);

// The data file and its path. Windows has no directory to hold open and
// make a file in: the copy's path is the data file's, its name replaced.
class Win32DataFile : public DataFile {
  public:
    Win32DataFile(FileHandle file, std::string path, const BY_HANDLE_FILE_INFORMATION& opened)
        : file_(std::move(file)),
          path_(std::move(path)),
          name_(path_.substr(directoryPrefixOf(path_).size())),
          opened_(opened) {}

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

    [[nodiscard]] const std::string& name() const override { return name_; }

    Opened<CopyFile> createCopy(std::string_view copyName) override {
        const std::string directory = directoryPrefixOf(path_);
        std::string path = directory + std::string(copyName);
        if (FileError error = examineCopyPlace(path, file_.get(), path_)) {
            return *error;
        }
        auto copy = std::make_unique<Win32CopyFile>(directory, std::move(path));
        if (FileError error = copy->startTemporary()) {
            return *error;
        }
        return copy;
    }

  private:
    FileHandle file_;
    std::string path_;  // The path it was opened by, to tell a link from a second name.
    std::string name_;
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
FileError examineCopyPlace(const std::string& path, HANDLE data, const std::string& dataPath) {
    const FileHandle copyEntry = openEntry(path);
    if (!copyEntry.isOpen()) {
        const DWORD error = ::GetLastError();
        return meansAbsent(error) ? FileError() : errorCodeForOsError(static_cast<int>(error));
    }
    const SameFile copyIsData = sameFile(copyEntry.get(), data);
    if (copyIsData.error || !copyIsData.same) {
        return copyIsData.error;
    }
    const FileHandle dataEntry = openEntry(dataPath);
    if (!dataEntry.isOpen()) {
        return lastOsError();
    }
    const SameFile dataNameIsData = sameFile(dataEntry.get(), data);
    if (dataNameIsData.error) {
        return dataNameIsData.error;
    }
    return dataNameIsData.same ? FileError() : FileError(ErrorCode::FileAlreadyExists);
}

// What keeps a data file from being read, as opposed to a failure to open
// one that is there: no such name, no way through, no right to read it
// (which is what Windows says of a folder, too), another program's hold
// that lets no one else read it.
ErrorCode openingError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CANT_RESOLVE_FILENAME:
            return ErrorCode::FileNotFound;
        default:
            return errorCodeForOsError(static_cast<int>(error));
    }
}

}  // namespace

// Windows is not asked which names on the way a copy could replace: it
// compares the copy's name with the data file itself.
NativeFileSystem::NativeFileSystem(StandardConsole& console, std::string_view /*copyNameEnding*/)
    : console_(console) {}

Opened<DataFile> NativeFileSystem::openDataFile(std::string_view dosPath) {
    // Windows file names are case-insensitive already. The path is the
    // upper-cased one the messages show, so that the copy is named ZEDEV.NEW
    // whatever case the argument was typed in.
    std::string path(dosPath);
    for (char& byte : path) {
        byte = upperCaseAscii(byte);
    }
    // Read as raw bytes, never through the C runtime's text mode, which would
    // swallow CR and 0x1A bytes that the tool's own line rules decide on. A
    // directory cannot be opened this way at all.
    FileHandle file(::CreateFileW(fileSystemPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr));
    if (!file.isOpen()) {
        return openingError(::GetLastError());
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return ErrorCode::FileNotFound;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (::GetFileInformationByHandle(file.get(), &opened) == 0) {
        return lastOsError();
    }
    // The tool's own output going into the data file would change it: it is
    // not read at all, and the message goes where the output does not.
    const SameFile output = sameFile(::GetStdHandle(STD_OUTPUT_HANDLE), file.get());
    if (!output.error && output.same) {
        console_.keepOutOfFile();
        return ErrorCode::FileAlreadyOpen;
    }
    return std::make_unique<Win32DataFile>(std::move(file), std::move(path), opened);
}

}  // namespace rozori
