#pragma once

#include <functional>
#include <string>

#include "platform/file_system.h"

namespace rozori {

// Gives the copy a fresh temporary name beside its final one
// (".rozori-XXXXXXXX.tmp", eight random hex digits): `give` tries one name
// and answers FileAlreadyExists when it is taken, another error to stop, or
// nothing once the name is the copy's. After a hundred names taken, the
// answer is FileAlreadyExists.
FileError giveTemporaryName(const std::function<FileError(const std::string& name)>& give);

}  // namespace rozori
