/*
 * Gives one file the access list of another by carrying the attribute's raw bytes across unparsed,
 * or by removing the target's list where the source has none.
 */
#include "platform/posix/access_list.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace rozori {

namespace {

constexpr const char* accessListAttribute = "system.posix_acl_access";

bool meansNoList(int error) {
    return error == ENODATA || meansNotSupported(error) || error == ENOSYS;
}

}  // namespace

FileError copyAccessList(int from, int to) {
    // An access list of a few entries is a few dozen bytes; the attribute
    // holds at most 64 KiB.
    std::vector<char> list(4096);
    ssize_t size = -1;
    for (;;) {
        size = ::fgetxattr(from, accessListAttribute, list.data(), list.size());
        // ERANGE means the list is larger than the buffer: 4096 bytes grow once to 65536, and a
        // second ERANGE ends the loop as an error.
        if (size >= 0 || errno != ERANGE || list.size() >= 65536) {
            break;
        }
        list.resize(65536);
    }
    if (size < 0) {
        if (!meansNoList(errno)) {
            return lastOsError();
        }
        // Where the target has no list either, ENODATA counts as success.
        if (::fremovexattr(to, accessListAttribute) != 0 && !meansNoList(errno)) {
            return lastOsError();
        }
        return {};
    }
    if (::fsetxattr(to, accessListAttribute, list.data(), static_cast<std::size_t>(size), 0) != 0 &&
        !meansNotSupported(errno)) {
        return lastOsError();
    }
    return {};
}

}  // namespace rozori
