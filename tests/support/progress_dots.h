#pragma once

#include <cstddef>
#include <string>

namespace rozori::testing {

// The line of progress dots a run has shown after `wholeRecords` records
// and, when `brokenAtLine` is 1 to 7, a record whose read of that line
// failed or found no more data. A dot comes before each of a record's seven
// lines and one after the seventh, so a whole record shows eight and a
// record that breaks at line k has shown k.
inline std::string progress(int wholeRecords, int brokenAtLine = 0) {
    return std::string(static_cast<std::size_t>(8 * wholeRecords + brokenAtLine), '.');
}

}  // namespace rozori::testing
