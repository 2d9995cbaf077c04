// The failure dispatch: own handlers, ContinueMode and the program-wide handler.
#include "runtime/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/state.h"

namespace runtime {
namespace {

using platform::Status;

// An operation that fails with `code` the first `failures` times it is performed.
struct FlakyOperation {
    int code;
    int failures;
    // Counts failed and successful calls alike; the tests pass the operation through std::ref so
    // that they can read the count afterwards.
    int calls = 0;
    Status operator()() {
        ++calls;
        // The counter has already moved, so with `failures` 2 calls 1 and 2 return the error and
        // call 3 succeeds.
        return calls <= failures ? Status::Error(code, "flaky") : Status::Ok();
    }
};

class DispatchTest : public ::testing::Test {
  protected:
    DispatchTest() {
        // GoogleTest builds a fresh fixture for each test, while the error mode and StatusCode
        // live outside it. The reset matters because tests such as
        // HandlerModeRetriesUntilTheCauseIsGone set no mode themselves.
        ResetInstallerState();
        ArmProgramHandler([this](int code) {
            program_handler_codes_.push_back(code);
            // Read at the time of the failure, so a test can change the outcome after the handler
            // has been armed.
            return program_outcome_;
        });
    }
    // The armed lambda holds `this`; it must be disarmed before the fixture is gone, or a later
    // failure would write to a dead object.
    ~DispatchTest() override { ArmProgramHandler(nullptr); }

    std::vector<int> program_handler_codes_;
    Outcome program_outcome_ = Outcome::Retry;
};

TEST_F(DispatchTest, ContinueModeSetsTheStatusAndGoesOn) {
    SetErrorMode(ContinueMode);
    FlakyOperation op{76, 1};
    EXPECT_FALSE(Perform(std::ref(op)));
    EXPECT_EQ(StatusCode, 76);
    EXPECT_EQ(op.calls, 1);
    EXPECT_TRUE(program_handler_codes_.empty());
    SetErrorMode(HandlerMode);
    EXPECT_EQ(StatusCode, 0) << "setting the error mode resets the status";
}

TEST_F(DispatchTest, HandlerModeRetriesUntilTheCauseIsGone) {
    FlakyOperation op{71, 2};
    EXPECT_TRUE(Perform(std::ref(op)));
    EXPECT_EQ(op.calls, 3);
    EXPECT_EQ(program_handler_codes_, (std::vector<int>{71, 71}));
}

TEST_F(DispatchTest, EndRunAbandonsEveryRoutineInProgress) {
    // An own handler ends the run from a routine nested in another with its own handler: the
    // steps after the failure, the outer routine and the main line are all abandoned.
    std::vector<std::string> trace;
    bool ended = RunMainLine([&] {
        RunWithOwnHandler(
            [&] {
                RunWithOwnHandler(
                    [&] {
                        FlakyOperation op{62, 1};
                        Perform(std::ref(op));
                        // A marker that would show up in the trace if Perform returned after
                        // EndRun. The markers further out do the same for the outer steps and the
                        // main line.
                        trace.push_back("inner went on");
                    },
                    [&](int code) {
                        trace.push_back("inner handler " + std::to_string(code));
                        return Outcome::EndRun;
                    });
                trace.push_back("outer went on");
            },
            [&](int) {
                trace.push_back("outer handler");
                return Outcome::Leave;
            });
        trace.push_back("main line went on");
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(trace, (std::vector<std::string>{"inner handler 62"}));
    EXPECT_TRUE(program_handler_codes_.empty());

    // Once a routine with its own handler has returned, the program-wide handler takes the
    // failures again, and its EndRun abandons the main line.
    program_outcome_ = Outcome::EndRun;
    trace.clear();
    ended = RunMainLine([&] {
        RunWithOwnHandler(
            [&] {
                FlakyOperation op{57, 1};
                Perform(std::ref(op));
            },
            [&](int code) {
                trace.push_back("own handler " + std::to_string(code));
                return Outcome::Leave;
            });
        // By now Leave has ended the routine above, so 62 goes to the program-wide handler while
        // 57 went to the own one.
        FlakyOperation op{62, 1};
        Perform(std::ref(op));
        trace.push_back("main line went on");
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(trace, (std::vector<std::string>{"own handler 57"}));
    EXPECT_EQ(program_handler_codes_, (std::vector<int>{62}));
}

TEST_F(DispatchTest, OwnHandlerTakesFailuresEvenInContinueMode) {
    SetErrorMode(ContinueMode);
    int passes = 0;
    std::vector<int> seen;
    // Declared outside the steps so that its count survives a Restart: passes 1 and 2 fail with
    // 53, pass 3 succeeds. A new operation in each pass would fail every time and the restarts
    // would not end.
    FlakyOperation op{53, 2};
    RunWithOwnHandler(
        [&] {
            ++passes;
            Perform(std::ref(op));
        },
        [&](int code) {
            seen.push_back(code);
            return Outcome::Restart;
        });
    EXPECT_EQ(passes, 3) << "each Restart runs the steps again from the start";
    EXPECT_EQ(seen, (std::vector<int>{53, 53}));
    EXPECT_TRUE(program_handler_codes_.empty());
}

TEST_F(DispatchTest, TheInnermostOwnHandlerDecidesAndLeaveReturnsFromItsRoutine) {
    std::vector<std::string> trace;
    RunWithOwnHandler(
        [&] {
            RunWithOwnHandler(
                [&] {
                    FlakyOperation op{57, 1};
                    Perform(std::ref(op));
                    trace.push_back("inner went on");
                },
                [&](int) {
                    trace.push_back("inner handler");
                    return Outcome::Leave;
                });
            // Leave gives up the inner steps alone; the inner RunWithOwnHandler returns normally
            // and control arrives here.
            trace.push_back("outer goes on");
        },
        [&](int) {
            trace.push_back("outer handler");
            return Outcome::Leave;
        });
    EXPECT_EQ(trace, (std::vector<std::string>{"inner handler", "outer goes on"}));
}

TEST_F(DispatchTest, AFailureInsideAHandlerIsSkipped) {
    std::vector<int> seen;
    RunWithOwnHandler(
        [&] {
            FlakyOperation op{68, 1};
            Perform(std::ref(op));
        },
        [&](int code) {
            seen.push_back(code);
            // With 100 failures to come, a retry would fail again, so the single call checked
            // below shows that none was made.
            FlakyOperation inner{75, 100};
            EXPECT_FALSE(Perform(std::ref(inner)));
            EXPECT_EQ(inner.calls, 1);
            EXPECT_EQ(StatusCode, 75);
            return Outcome::Retry;
        });
    // One entry, because 75 did not come back to this handler and the Retry for 68 succeeds on the
    // second call of `op`.
    EXPECT_EQ(seen, (std::vector<int>{68}));
}

TEST_F(DispatchTest, ArmingAnOwnHandlerResetsTheStatus) {
    StatusCode = 99;
    // Starts at -1 so that steps that did not run cannot pass for a status reset to 0.
    int seen_status = -1;
    RunWithOwnHandler([&] { seen_status = StatusCode; }, [](int) { return Outcome::Leave; });
    EXPECT_EQ(seen_status, 0);
}

}  // namespace
}  // namespace runtime
