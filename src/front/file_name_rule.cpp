#include "front/file_name_rule.h"

#include "platform/common/ascii_case.h"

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
    const std::string_view replaced = inputPath.substr(kept);
    for (std::size_t index = 0; index < copyFileName.size(); ++index) {
        const bool lower = index < replaced.size() && isLowerCaseAscii(replaced[index]);
        path += lower ? lowerCaseAscii(copyFileName[index]) : copyFileName[index];
    }
    return path;
}

}  // namespace rozori
