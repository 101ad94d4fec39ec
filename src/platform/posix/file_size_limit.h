#pragma once

namespace rozori {

// Has a write past the process's file-size limit fail with EFBIG, which the
// run reports as the copy's failure, instead of SIGXFSZ ending the process
// with no word. For the whole process, once the file system is made.
void reportFileSizeLimitAsAFailedWrite();

}  // namespace rozori
