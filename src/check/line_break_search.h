#pragma once

#include "check/data_file_format.h"

namespace rozori {

// The first CR, LF or end-of-file mark in [begin, end), or end if none.
const char* findLineBreak(const char* begin, const char* end);
// The same search as processors without AVX2 run it.
const char* findLineBreakWithoutAvx2(const char* begin, const char* end);

}  // namespace rozori
