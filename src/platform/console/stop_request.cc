// The recorded stop request and the program's deferral.
#include "platform/console/stop_request.h"

#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t deferred = 0;
std::function<void()>& OnStop() {
    static std::function<void()> on_stop;
    return on_stop;
}

}  // namespace

void DeferStops(std::function<void()> on_stop) {
    // Read before the move below, which leaves `on_stop` in an unspecified state.
    deferred = on_stop ? 1 : 0;
    OnStop() = std::move(on_stop);
}

bool StopsDeferred() { return deferred != 0; }

void RequestStop(int signal) {
    // The first signal wins: SIGHUP after SIGTERM changes nothing until ClearStop.
    if (stop_signal == 0) stop_signal = signal;
}

int StopSignal() { return stop_signal; }

void ClearStop() { stop_signal = 0; }

void ActOnStop() {
    // The request stays recorded, so the next call runs the action again unless ClearStop came
    // between.
    if (stop_signal != 0 && OnStop()) OnStop()();
}

}  // namespace platform
