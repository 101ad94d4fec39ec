#include "check/copy_name.h"

#include "base/ascii_case.h"

namespace rozori {

std::string copyNameFor(std::string_view dataName) {
    // Only names of the data file come here; anything shorter keeps nothing
    // of itself rather than reading out of bounds.
    const std::size_t kept =
        dataName.size() >= dataFileName.size() ? dataName.size() - dataFileName.size() : 0;
    std::string name(dataName.substr(0, kept));
    const std::string_view replaced = dataName.substr(kept);
    for (std::size_t index = 0; index < copyFileName.size(); ++index) {
        const bool lower = index < replaced.size() && isLowerCaseAscii(replaced[index]);
        name += lower ? lowerCaseAscii(copyFileName[index]) : copyFileName[index];
    }
    return name;
}

}  // namespace rozori
