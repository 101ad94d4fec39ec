#include <string>

#include "check/copy_name.h"
#include "check/outcome.h"
#include "front/entry.h"
#include "front/termination.h"
#include "platform/command_tail.h"
#include "platform/local_clock.h"
#include "platform/native_file_system.h"
#include "platform/standard_console.h"

int main(int argc, char** argv) {
    rozori::endUnrecoverablyOnTermination();
    rozori::StandardConsole device;
    rozori::ConsoleWriter console(device);
    const rozori::LocalClock clock;
    rozori::NativeFileSystem files(device, rozori::copyFileName);
    // Read before the run: nothing can fail here but memory, and then the
    // termination above ends the process with the unrecoverable status.
    const std::string commandTail = rozori::readCommandTail(argc, argv);
    const rozori::Outcome outcome = rozori::runTool(commandTail, {console, clock, files});
    return rozori::exitStatusFor(outcome);
}
