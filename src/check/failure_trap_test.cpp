/*
 * Checks how failures turn into outcomes and displays, first through classify() alone, then
 * through a whole FailureTrap. The trap tests wire it to a recording console and a fixed clock, so
 * the exact text, colour sequence included, can be compared. They enter either through handle()
 * with a ready failure, or through guard() with a function that throws, where the step comes from
 * the shared StepTracker.
 */
#include "check/failure_trap.h"

#include <gtest/gtest.h>

#include "check/record_checker.h"
#include "expected_output.h"
#include "fixed_clock.h"
#include "memory_file_system.h"
#include "recording_console.h"

namespace rozori {
namespace {

struct ClassCase {
    FailureSource source;
    std::int32_t step;
    FailureClass expected;
    // Matters only for a data file failure at the opening step, so the other rows leave it out.
    ErrorCode code = ErrorCode::DeviceIoError;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClassCase. The source is not printed.
void PrintTo(const ClassCase& c, std::ostream* out) {
    *out << "step " << c.step << ", error " << static_cast<int>(c.code);
}

class ClassifyTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassifyTest, DecidesByTheStepOfADataFileFailure) {
    const ClassCase& c = GetParam();
    EXPECT_EQ(classify(RunFailure{c.code, StepNumber{c.step}, c.source}), c.expected);
}

constexpr auto data = FailureSource::DataFile;
constexpr auto copy = FailureSource::Copy;
constexpr auto run = FailureSource::Run;

INSTANTIATE_TEST_SUITE_P(
    Steps, ClassifyTest,
    ::testing::Values(
        ClassCase{data, 10, FailureClass::NotFound, ErrorCode::FileNotFound},
        // A data file that is there but could not be opened is no missing one.
        ClassCase{data, 10, FailureClass::Unrecoverable, ErrorCode::TooManyFiles},
        ClassCase{data, 10, FailureClass::Unrecoverable, ErrorCode::OutOfMemory},
        ClassCase{data, 10, FailureClass::Unrecoverable, ErrorCode::DeviceIoError},
        ClassCase{data, 10, FailureClass::Unrecoverable, ErrorCode::FileAlreadyOpen},
        ClassCase{data, 15, FailureClass::Repaired}, ClassCase{data, 20, FailureClass::Repaired},
        ClassCase{data, 25, FailureClass::Repaired}, ClassCase{data, 30, FailureClass::Repaired},
        ClassCase{data, 35, FailureClass::Repaired}, ClassCase{data, 40, FailureClass::Repaired},
        ClassCase{data, 45, FailureClass::Repaired},
        ClassCase{data, 0, FailureClass::Unrecoverable},
        ClassCase{data, 5, FailureClass::Unrecoverable},
        ClassCase{data, 16, FailureClass::Unrecoverable},
        ClassCase{data, 50, FailureClass::Unrecoverable},
        ClassCase{data, 500, FailureClass::Unrecoverable},
        ClassCase{data, 1200, FailureClass::Unrecoverable},
        // The copy's failures never pass for a missing or damaged data file.
        ClassCase{copy, 10, FailureClass::Unrecoverable},
        ClassCase{copy, 45, FailureClass::Unrecoverable},
        ClassCase{run, 10, FailureClass::Unrecoverable},
        ClassCase{run, 25, FailureClass::Unrecoverable}));

class FailureTrapTest : public ::testing::Test {
  protected:
    // Declaration order matters: console refers to device, and the trap keeps references to
    // members above it, so they must be built before it and outlive it.
    testing::RecordingConsole device{testing::RecordingConsole::Colors::Shown};
    ConsoleWriter console{device};
    testing::FixedClock clock;
    testing::MemoryFileSystem files;
    StepTracker steps;
    RecordChecker checker{console, files, steps};
    Invocation invocation{"C:\\DATA\\ZEDEV.DAT", "C:\\DATA\\ZEDEV.DAT", "c:\\data\\zedev.dat"};
    // The front end's usage display, as far as the trap can tell it.
    static void showUsage(ConsoleWriter& console) { console.writeLine("(usage)"); }
    FailureTrap trap{console, clock, steps, invocation, checker, &showUsage};
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the fixture's.
class UnrecoverableStepTest : public FailureTrapTest,
                              public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(UnrecoverableStepTest, ShowsCodeStepTimeAndDateInBrightWhite) {
    const std::int32_t step = GetParam();
    // handle() moves the tracker on to its own step first, yet the display must show the step
    // stored in the failure.
    const Outcome outcome = trap.handle(
        RunFailure{ErrorCode::DeviceIoError, StepNumber{step}, FailureSource::DataFile});
    EXPECT_EQ(outcome, Outcome::Unrecoverable);
    EXPECT_EQ(device.text(),
              "\x1b[97m" + testing::Expected().unrecoverable(57, step, "18:24:16 on 12-22-2026"));
}

INSTANTIATE_TEST_SUITE_P(NeitherOpeningNorReading, UnrecoverableStepTest,
                         ::testing::Values(0, 500, 1200));

// The not-found line names the path as the invocation holds it, or, without
// an argument, gives way to the usage display; neither changes the colour.
TEST_F(FailureTrapTest, FailedOpeningIsNotFound) {
    EXPECT_EQ(trap.handle(RunFailure{ErrorCode::FileNotFound, steps::openDataFile,
                                     FailureSource::DataFile}),
              Outcome::NotFound);
    EXPECT_EQ(device.text(), testing::Expected().notFound("C:\\DATA\\ZEDEV.DAT"));
    EXPECT_EQ(steps.current(), steps::notFoundChoice);
}

TEST_F(FailureTrapTest, FailedOpeningWithoutAnArgumentShowsTheUsage) {
    // The trap holds a reference to this member, so it sees values assigned after it was built.
    invocation = {"", "ZEDEV.DAT", "ZEDEV.DAT", true};
    EXPECT_EQ(trap.handle(RunFailure{ErrorCode::FileNotFound, steps::openDataFile,
                                     FailureSource::DataFile}),
              Outcome::NotFound);
    EXPECT_EQ(device.text(), "(usage)\n");
}

// The step must be taken from the tracker before handle() advances it. Step 25 is a line read, but
// the failure's source is the run, so it is not classed as repaired.
TEST_F(FailureTrapTest, OutOfMemoryBecomesAnOutcomeWithTheCurrentStep) {
    steps.reach(steps::readLine(3));
    EXPECT_EQ(trap.guard([]() -> Outcome { throw std::bad_alloc(); }), Outcome::Unrecoverable);
    EXPECT_EQ(device.text(),
              "\x1b[97m" + testing::Expected().unrecoverable(7, 25, "18:24:16 on 12-22-2026"));
}

// A std::logic_error matches neither specific handler in failureFrom() and lands in the catch-all,
// shown as code 51 with the step reached, 1200.
TEST_F(FailureTrapTest, AnyOtherExceptionIsAnInternalError) {
    steps.reach(steps::defaultFileSetup);
    EXPECT_EQ(trap.guard([]() -> Outcome { throw std::logic_error("fault"); }),
              Outcome::Unrecoverable);
    EXPECT_EQ(device.text(),
              "\x1b[97m" + testing::Expected().unrecoverable(51, 1200, "18:24:16 on 12-22-2026"));
}

}  // namespace
}  // namespace rozori
