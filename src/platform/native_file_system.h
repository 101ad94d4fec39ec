#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/standard_console.h"

namespace rozori {

// The machine's own file system. `console` is the tool's own output, which
// never goes into the data file. Every name a copy can have ends in
// `copyNameEnding` (in any case): only names that end so, on the way to the
// data file, could be replaced by the copy.
class NativeFileSystem : public FileSystem {
  public:
    NativeFileSystem(StandardConsole& console, std::string_view copyNameEnding);

    Opened<DataFile> openDataFile(std::string_view dosPath) override;

  private:
    StandardConsole& console_;
#ifndef _WIN32
    std::string copyNameEnding_;
#endif
};

}  // namespace rozori
