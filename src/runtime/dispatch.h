// The dispatch of a failing operation. Every operation on drives, directories and files is
// performed through Perform(), which hands its failure to whoever is to treat it:
//   1. the own handler of the innermost routine that armed one (RunWithOwnHandler);
//   2. otherwise, in ContinueMode, nobody: StatusCode is set and the routine goes on;
//   3. otherwise (HandlerMode) the program-wide handler, which retries the operation or ends
//      the run.
// So a routine reads like its list of steps and does not test a status after every call.
#pragma once

#include <functional>

#include "platform/base/status.h"
#include "runtime/state.h"

namespace runtime {

// What a handler decides about a failed operation.
enum class Outcome {
    Retry,     // perform the failed operation again and go on from there
    Continue,  // go on with the step after the failed operation
    Restart,   // abandon the routine's steps and run them again from the start
    Leave,     // abandon the routine's steps and return from the routine
    EndRun,    // abandon every routine in progress: the run ends through the closing
    EndDisk,   // abandon every routine of the current disk (RunDiskSteps); the run goes on
};

// Receives the status number of the failure; StatusCode already holds it.
using Handler = std::function<Outcome(int code)>;

// Performs `operation` and dispatches its failure as described above. A stop requested from
// outside abandons the run before the operation (AcceptStops). Returns true when the
// operation succeeded (at its last try). A failure of an operation that a handler performs
// while it treats another failure is not dispatched again: StatusCode is set and the handler
// goes on with its next step.
bool Perform(const std::function<platform::Status()>& operation);

// The whole status (code and detail) of the last failure handed to a handler: while a handler
// runs, the failure it treats.
const platform::Status& FailureBeingHandled();

// The whole status of the last failure dispatched in any mode (continue mode included), and
// how many failures have been dispatched since the program began: a failure met after a moment
// is one when the count has grown since.
const platform::Status& LastFailure();
unsigned long FailuresMet();

// Runs `steps` with `handler` armed as the routine's own handler; StatusCode is 0 on arming.
// A Restart outcome runs the steps again, Leave returns; EndRun goes on to the caller.
void RunWithOwnHandler(const std::function<void()>& steps, const Handler& handler);

// Arms the program-wide handler, which receives the failures in HandlerMode.
void ArmProgramHandler(Handler handler);

// Sets ErrorMode and resets StatusCode to 0.
void SetErrorMode(ErrorModes mode);

// Runs the main line of the program until it returns, or until an EndRun outcome abandons it;
// returns true in the second case.
bool RunMainLine(const std::function<void()>& main_line);

// Abandons every routine in progress as an EndRun outcome does: RunMainLine returns true.
[[noreturn]] void EndTheRun();

// Runs the steps of one disk until they return, or until EndTheDisk abandons them; returns
// true in the second case. Outside it, EndTheDisk ends the run.
bool RunDiskSteps(const std::function<void()>& steps);
// Abandons every routine of the current disk: RunDiskSteps returns true.
[[noreturn]] void EndTheDisk();

// Runs `steps` as a handler's steps run: a failing operation is not dispatched, StatusCode is
// set and the steps go on.
void RunQuietly(const std::function<void()>& steps);

// A stop requested from outside (a signal; platform/stop_request.h) is acted on at the next
// operation or key wait: the run is abandoned as by EndTheRun, once. Call AcceptStops() once
// at the start of the run; StopTaken() tells afterwards whether the run was stopped.
void AcceptStops();
bool StopTaken();

}  // namespace runtime
