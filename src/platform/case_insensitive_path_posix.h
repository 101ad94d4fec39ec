#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace rozori {

// Finds, component by component, the path that a DOS-style path names on a
// case-sensitive file system, however long the path: each name is looked up
// in its directory held open, as the path walk opens the file. At each step
// the entry spelled exactly as asked wins; otherwise the entry spelled as
// the upper-cased name; otherwise the first in byte order of those that
// match ignoring ASCII case. (Of names that differ only in ASCII case the
// upper-cased one sorts first, so the last two are one rule.) '/' and '\'
// both separate components; "." and ".." are kept as they are. Leads
// nowhere when some component matches nothing; fails when a directory that
// had to be listed could not be read.
Lookup resolveIgnoringCase(std::string_view dosPath);

}  // namespace rozori
