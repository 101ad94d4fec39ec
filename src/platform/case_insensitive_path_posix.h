#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rozori {

// Finds, component by component, the path that a DOS-style path names on a
// case-sensitive file system. At each step an entry spelled exactly as asked
// wins; otherwise the entry that matches ignoring ASCII case, the first in
// byte order if several do. '/' and '\' both separate components; "." and
// ".." are kept as they are. Empty when some component matches nothing.
std::optional<std::string> resolveIgnoringCase(std::string_view dosPath);

}  // namespace rozori
