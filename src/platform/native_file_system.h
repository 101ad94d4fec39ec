/*
 * Declares the one file system class that the POSIX and Windows sources each implement.
 */
#pragma once

#include "platform/file_system.h"

namespace rozori {

// The machine's own file system.
class NativeFileSystem : public FileSystem {
  public:
    NativeFileSystem();

    Lookup locate(std::string_view dosPath) override;
    Opened<InputFile> openForReading(const std::string& path) override;
    // `data` must come from this class's openForReading, as it is cast unchecked to the platform's
    // own input type.
    Opened<CopyFile> createCopy(const std::string& path, const InputFile& data) override;
};

}  // namespace rozori
