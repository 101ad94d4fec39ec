#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/directory_listing.h"

namespace rozori {

// How `name` is spelled in the listing of `directory` (an open directory,
// or AT_FDCWD): exactly so where the listing holds it, else the first in
// byte order of the entries that match it ignoring ASCII case (of names
// that differ only in case the upper-cased one sorts first). The listing is
// streamed, keeping only the best match so far, however large the
// directory.
struct ListedName {
    std::optional<std::string> name;  // Empty where nothing matches.
    int error = 0;                    // The errno of a listing that failed.
};
ListedName findInListing(int directory, ListThrough through, std::string_view name);

}  // namespace rozori
