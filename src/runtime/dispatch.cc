// The failure dispatch: an armed-handler stack, the error mode and one exception type that
// unwinds abandoned routines. The exception never leaves this mechanism: RunWithOwnHandler and
// RunMainLine catch it.
#include "runtime/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console/stop_request.h"

namespace runtime {

namespace {

// Unwinds the routines in progress up to the routine whose handler chose `outcome`
// (`depth` is that handler's place on the stack), or to the main line for EndRun.
struct Unwind {
    Outcome outcome;
    std::size_t depth;
};

std::vector<const Handler*> own_handlers;
Handler program_handler;
bool handling = false;
bool stop_taken = false;
platform::Status handled_failure;
// The last failure dispatched, in any mode, and how many have been.
platform::Status last_failure;
unsigned long failures_met = 0;

// The run is abandoned once for a stop from outside; what follows (putting the files right)
// runs to its end.
void TakeStop() {
    if (stop_taken || platform::StopSignal() == 0) return;
    stop_taken = true;
    throw Unwind{Outcome::EndRun, 0};
}

class HandlingScope {
  public:
    HandlingScope() : saved_(handling) { handling = true; }
    ~HandlingScope() { handling = saved_; }

  private:
    bool saved_;
};

}  // namespace

bool Perform(const std::function<platform::Status()>& operation) {
    TakeStop();
    for (;;) {
        platform::Status status = operation();
        if (status.ok()) return true;
        StatusCode = status.code() & 0xFF;
        if (handling) return false;
        last_failure = status;
        ++failures_met;

        Outcome outcome;
        std::size_t depth = own_handlers.size();
        if (!own_handlers.empty() || ErrorMode != ContinueMode) handled_failure = status;
        {
            HandlingScope scope;
            if (!own_handlers.empty()) {
                outcome = (*own_handlers.back())(StatusCode);
            } else if (ErrorMode == ContinueMode) {
                outcome = Outcome::Continue;
            } else if (program_handler) {
                outcome = program_handler(StatusCode);
            } else {
                std::fprintf(stderr, "zapok: failure %d (%s) with no handler armed\n", StatusCode,
                             status.detail().c_str());
                std::abort();
            }
        }
        switch (outcome) {
            case Outcome::Retry:
                continue;
            case Outcome::Continue:
                return false;
            case Outcome::Restart:
            case Outcome::Leave:
            case Outcome::EndRun:
            case Outcome::EndDisk:
                throw Unwind{outcome, depth};
        }
    }
}

const platform::Status& FailureBeingHandled() { return handled_failure; }

const platform::Status& LastFailure() { return last_failure; }

unsigned long FailuresMet() { return failures_met; }

void RunWithOwnHandler(const std::function<void()>& steps, const Handler& handler) {
    struct Arming {
        explicit Arming(const Handler& handler) { own_handlers.push_back(&handler); }
        ~Arming() { own_handlers.pop_back(); }
    } arming(handler);
    const std::size_t depth = own_handlers.size();
    StatusCode = 0;
    for (;;) {
        try {
            steps();
            return;
        } catch (const Unwind& unwind) {
            if (unwind.outcome == Outcome::EndRun || unwind.outcome == Outcome::EndDisk ||
                unwind.depth != depth) {
                throw;
            }
            if (unwind.outcome == Outcome::Leave) return;
        }
    }
}

void ArmProgramHandler(Handler handler) { program_handler = std::move(handler); }

void SetErrorMode(ErrorModes mode) {
    ErrorMode = mode;
    StatusCode = 0;
}

void EndTheRun() { throw Unwind{Outcome::EndRun, 0}; }

bool RunDiskSteps(const std::function<void()>& steps) {
    try {
        steps();
        return false;
    } catch (const Unwind& unwind) {
        if (unwind.outcome != Outcome::EndDisk) throw;
        return true;
    }
}

void EndTheDisk() { throw Unwind{Outcome::EndDisk, 0}; }

void RunQuietly(const std::function<void()>& steps) {
    HandlingScope scope;
    steps();
}

void AcceptStops() {
    stop_taken = false;
    platform::DeferStops(TakeStop);
}

bool StopTaken() { return stop_taken; }

bool RunMainLine(const std::function<void()>& main_line) {
    try {
        main_line();
        return false;
    } catch (const Unwind&) {
        return true;
    }
}

}  // namespace runtime
