#pragma once

#include <string>
#include <string_view>

#include "check/copy_name.h"

namespace rozori {

// Whether the (upper-cased) argument ends in the data file's name.
bool namesDataFile(std::string_view argumentText);

// The copy's path as the messages show it: the data file's path with its
// last nine characters replaced by the copy's name.
inline std::string outputPathFor(std::string_view inputPath) {
    return copyNameFor(inputPath);
}

}  // namespace rozori
