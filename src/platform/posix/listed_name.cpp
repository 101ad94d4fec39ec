/*
 * Finds a directory's own spelling of a name in one pass, ending early only on an exact match.
 */
#include "platform/posix/listed_name.h"

#include <cstring>

#include "base/ascii_case.h"
#include "platform/posix/directory_listing.h"

namespace rozori {

ListedName findInListing(int directory, ListThrough through, std::string_view name) {
    ListedName found;
    found.error = listDirectory(directory, through, [&](const char* entry) {
        if (entry == name) {
            found.name = std::string(name);
            return false;
        }
        // For "a.txt", a listing of "A.txt" then "A.TXT" ends with "A.TXT", whatever the order.
        if (sameIgnoringAsciiCase(entry, name) &&
            (!found.name || std::strcmp(entry, found.name->c_str()) < 0)) {
            found.name = entry;
        }
        return true;
    });
    if (found.error != 0) {
        found.name.reset();
    }
    return found;
}

}  // namespace rozori
