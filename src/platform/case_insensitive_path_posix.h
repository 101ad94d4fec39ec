#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace rozori {

// Finds, component by component, the path that a DOS-style path names on a
// case-sensitive file system. At each step an entry spelled exactly as asked
// wins; otherwise the entry that matches ignoring ASCII case, the first in
// byte order if several do. '/' and '\' both separate components; "." and
// ".." are kept as they are. Leads nowhere when some component matches
// nothing; fails when a directory that had to be listed could not be read.
Lookup resolveIgnoringCase(std::string_view dosPath);

}  // namespace rozori
