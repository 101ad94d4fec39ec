#include "check/data_file_names.h"

namespace rozori {

bool namesDataFile(std::string_view argumentText) {
    return argumentText.ends_with(dataFileName);
}

std::string outputPathFor(std::string_view inputPath) {
    // Only paths that name the data file come here; anything shorter keeps
    // nothing of itself rather than reading out of bounds.
    const std::size_t kept =
        inputPath.size() >= dataFileName.size() ? inputPath.size() - dataFileName.size() : 0;
    std::string path(inputPath.substr(0, kept));
    path += copyFileName;
    return path;
}

}  // namespace rozori
