#pragma once

// Windows' own headers, for the tool's Windows units. They name a function
// CopyFile by a macro, which would rename the tool's own CopyFile wherever
// these headers came before or after it: the macro goes at once.
#include <windows.h>

#undef CopyFile
