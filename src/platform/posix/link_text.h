#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/file_descriptor.h"

// One of the extras that Linux does faster, or tells more of, than POSIX:
// Linux's in platform/linux/link_text.cpp, and its stand-in, which keeps the
// tool's promises with POSIX calls alone, in platform/posix/portable/link_text.cpp.

namespace rozori {

// Linux: the proc file system's links (a process's root, working directory,
// open files) lead where their text does not say; every other link's text is
// its target. Stand-in: POSIX cannot tell, so the text is followed and where
// it leads checked against where the kernel goes.

enum class LinkText {
    Leads,     // The text is the link's target.
    Misleads,  // The text says nothing of it: the kernel follows the link.
    Unknown,   // It cannot be told: the text is followed, and checked.
};

// What the text of the links in `directory` tells. Where Linux cannot ask,
// it misleads.
LinkText linkTextIn(int directory);

}  // namespace rozori
