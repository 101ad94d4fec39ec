#pragma once

namespace rozori {

// From now on, whatever escapes every handler (an exception that could not
// even be made, with no memory left to make it) ends the process with the
// unrecoverable outcome's exit status, after the cleanup a signal would do,
// instead of by SIGABRT.
void endUnrecoverablyOnTermination();

}  // namespace rozori
