/*
 * Ignores SIGXFSZ for the whole process, a setting exec passes on.
 */
#include "platform/posix/file_size_limit.h"

#include <csignal>

namespace rozori {

void reportFileSizeLimitAsAFailedWrite() {
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace rozori
