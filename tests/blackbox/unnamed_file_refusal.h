#pragma once

namespace rozori::blackbox {

// Makes every file system refuse files without a name from here on, in this
// process and all it starts, as FAT, exFAT and most FUSE file systems do:
// a kernel filter fails each open with O_TMPFILE with EOPNOTSUPP. Unlike a
// preloaded library it reaches a static binary and one run by an emulator,
// and a 32-bit x86 program on a 64-bit kernel. For a forked child, before
// it execs the tool; false if the kernel refuses the filter.
bool refuseUnnamedFiles();

}  // namespace rozori::blackbox
