/*
 * Builds the parts of one run and picks its path by the parsed mode: the two displays return their
 * outcome at once, the other modes hand over to the checker. Checker and trap are given the same
 * step tracker.
 */
#include "front/entry.h"

#include "check/failure_trap.h"
#include "check/record_checker.h"
#include "check/run_failure.h"
#include "front/command_line.h"
#include "front/displays.h"
#include "front/file_name_rule.h"

namespace rozori {

Outcome runTool(std::string_view commandTail, const RunServices& services) {
    ConsoleWriter& console = services.console;
    StepTracker steps;
    RecordChecker checker(console, services.files, steps, services.sizes);
    Invocation invocation;
    FailureTrap trap(console, services.clock, steps, invocation, checker, &showUsage);

    // Parsing happens in here too, since it builds strings: running out of memory there must also
    // end as an outcome.
    return trap.guard([&]() -> Outcome {
        const CommandLine commandLine = parseCommandLine(commandTail);
        invocation = commandLine.invocation;
        switch (commandLine.mode) {
            case RunMode::ShowUsage:
                steps.reach(steps::usageDisplay);
                showUsage(console);
                return Outcome::Usage;
            case RunMode::RefuseName:
                steps.reach(steps::badNameDisplay);
                showBadName(console);
                return Outcome::BadName;
            case RunMode::CheckDefaultFile:
                steps.reach(steps::defaultFileSetup);
                return checker.run(invocation);
            // Reaches no step here, unlike the other modes.
            case RunMode::CheckNamedFile:
                return checker.run(invocation);
        }
        return Outcome::Unrecoverable;  // Every mode returned above.
    });
}

}  // namespace rozori
