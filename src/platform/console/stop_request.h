// A request from outside to stop the program: SIGTERM, SIGHUP (the terminal closed), SIGINT or
// SIGQUIT. By default the terminal backend gives the terminal back and ends the program at
// once. A program that must put its files right first defers stops: the signal then only
// records the request, and the program acts on it at its next key wait (Console::WaitKey) or
// file operation.
#pragma once

#include <functional>

namespace platform {

// From now on a stop only records the request; `on_stop` runs at the next key wait after it.
// An `on_stop` that returns lets the wait end as if Esc had been pressed. An empty function
// ends the deferral.
void DeferStops(std::function<void()> on_stop);
bool StopsDeferred();

// Records a stop by `signal`. Safe in a signal handler.
void RequestStop(int signal);
// The signal of the recorded stop, or 0.
int StopSignal();
// Forgets a recorded stop.
void ClearStop();

// Runs the deferred `on_stop` when a stop is recorded.
void ActOnStop();

// For a program without the terminal (zapok --undo): while this lives, SIGTERM, SIGHUP, SIGINT
// and SIGQUIT only record a stop (RequestStop), which the program acts on between its steps;
// the actions before are put back when it ends.
class StopsRecorded {
  public:
    StopsRecorded();
    ~StopsRecorded();
    StopsRecorded(const StopsRecorded&) = delete;
    StopsRecorded& operator=(const StopsRecorded&) = delete;
};

}  // namespace platform
