#include "front/entry.h"
#include "check/outcome.h"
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
    rozori::NativeFileSystem files;
    const rozori::Outcome outcome = rozori::runTool(
        [argc, argv] { return rozori::readCommandTail(argc, argv); }, {console, clock, files});
    return rozori::exitStatusFor(outcome);
}
