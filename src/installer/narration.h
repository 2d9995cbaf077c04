// A run without a terminal, told on standard error as it goes: a line as each step of a disk
// ends (which disk, which step, what it counted) and, during a step that takes long, a line
// with its percentage at most once a second. The lines are made from the installer's own
// state and its progress screens; nothing is told unless the program arms it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace installer {

using NarrationClock = std::function<std::chrono::steady_clock::time_point()>;

// From now on each line goes to `sink` (without its line end); `now` is the clock of the
// progress lines. An empty sink ends the telling.
void ArmNarration(std::function<void(std::string_view line)> sink,
                  NarrationClock now = std::chrono::steady_clock::now);
bool Narrating();

// Tells that `step` of the current disk has ended with `what`, as
// "zapok: disk 1 (V13, E:\ V13.ISO): step: what".
void NarrateStep(std::string_view step, std::string_view what);
// Tells `line` as it is.
void NarrateLine(std::string_view line);

}  // namespace installer
