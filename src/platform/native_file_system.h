#pragma once

#include "platform/file_system.h"
#include "platform/standard_console.h"

namespace rozori {

// The machine's own file system. `console` is the tool's own output, which
// never goes into the data file.
class NativeFileSystem : public FileSystem {
  public:
    explicit NativeFileSystem(StandardConsole& console);

    Opened<DataFile> openDataFile(std::string_view dosPath) override;

  private:
    StandardConsole& console_;
};

}  // namespace rozori
