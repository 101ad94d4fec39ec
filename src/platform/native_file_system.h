#pragma once

#include <string>

#include "platform/file_system.h"

namespace rozori {

// The machine's own file system.
class NativeFileSystem : public FileSystem {
  public:
    NativeFileSystem();

    Lookup locate(std::string_view dosPath) override;
    Opened<InputFile> openForReading(const std::string& path) override;
    Opened<CopyFile> createCopy(const std::string& path, const InputFile& data) override;

#if defined(_WIN32)
  private:
    // The path the data file was opened by, to tell a link from a second name.
    std::string dataPath_;
#endif
};

}  // namespace rozori
