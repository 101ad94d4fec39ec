/*
 * Offers random names to a callback, whose own attempt to take one settles whether it was free.
 */
#include "platform/common/temporary_name.h"

#include <cstdio>
#include <random>

namespace rozori {

FileError giveTemporaryName(const std::function<FileError(const std::string& name)>& give) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".rozori-%08x.tmp", static_cast<unsigned>(random()));
        const FileError given = give(name);
        // Success and every other error end the loop; only a taken name draws again.
        if (given != ErrorCode::FileAlreadyExists) {
            return given;
        }
    }
    return ErrorCode::FileAlreadyExists;
}

}  // namespace rozori
