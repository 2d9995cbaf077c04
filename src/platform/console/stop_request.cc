// The recorded stop request and the program's deferral.
#include "platform/console/stop_request.h"

#include <signal.h>

#include <array>
#include <csignal>
#include <iterator>

namespace platform {

namespace {

// Zero stands for no recorded stop, which works because no signal has that number. The type lets a
// handler write it while the program reads it.
volatile std::sig_atomic_t stop_signal = 0;
constexpr int StopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Entry i holds the action that StopSignals[i] had before the StopsRecorded constructor replaced
// it.
std::array<struct sigaction, std::size(StopSignals)> actions_before{};

void RecordStop(int signal) { RequestStop(signal); }
volatile std::sig_atomic_t deferred = 0;
std::function<void()>& OnStop() {
    static std::function<void()> on_stop;
    return on_stop;
}

}  // namespace

void DeferStops(std::function<void()> on_stop) {
    deferred = on_stop ? 1 : 0;
    OnStop() = std::move(on_stop);
}

bool StopsDeferred() { return deferred != 0; }

void RequestStop(int signal) {
    // The first signal stays: SIGTERM followed by SIGINT still reads as SIGTERM until ClearStop.
    if (stop_signal == 0) stop_signal = signal;
}

int StopSignal() { return stop_signal; }

void ClearStop() { stop_signal = 0; }

void ActOnStop() {
    // The record is left standing, so a further call runs the function again unless ClearStop came
    // between.
    if (stop_signal != 0 && OnStop()) OnStop()();
}

StopsRecorded::StopsRecorded() {
    struct sigaction action {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        sigaction(StopSignals[i], &action, &actions_before[i]);
    }
}

StopsRecorded::~StopsRecorded() {
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        sigaction(StopSignals[i], &actions_before[i], nullptr);
    }
}

}  // namespace platform
