#include "front/file_name_rule.h"

namespace rozori {

bool namesDataFile(std::string_view argumentText) {
    return argumentText.ends_with(dataFileName);
}

}  // namespace rozori
