// zapok in a real terminal: the shell command that starts it (with stop points, its test build
// zapok_faulty: platform/stop_points.h), the stops of that build, and the answers to the
// questions of the sample CD's disk up to its record loops.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/tmux.h"

namespace testing_support {

// The shell command that runs zapok in the host folder `start` with `arguments`. With `stops`,
// it runs the test build, which stops itself where the screen first shows `stops[0]`, then
// `stops[1]`, and so on.
std::string ZapokCommand(const std::filesystem::path& start,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& stops = {});
// The shell command that runs the program `zapok` (a copy of build/zapok, say) in the host
// folder `start` with `arguments`.
std::string ZapokCommand(const std::filesystem::path& zapok, const std::filesystem::path& start,
                         const std::vector<std::string>& arguments);

// The process of the test build in `terminal` once it has stopped at its first stop; nothing
// when it does not stop within 20 seconds.
std::optional<pid_t> FirstStop(TmuxTerminal& terminal);
// Lets the stopped test build `zapok` go on, and waits until it has stopped at its next stop;
// false when it does not within 20 seconds.
bool NextStop(pid_t zapok);

// A disk of the sample CD in drive E up to the insertion point, whose question is next: the
// lists on drive C, security level 10, C:\UPLOAD and C:\IDX made.
extern const std::vector<Answer> UpToTheInsertionPoint;
// The same, and the new areas inserted at area 2: the FAREA.DAT loop and then the USERS.SUP
// loop run next.
extern const std::vector<Answer> UpToTheRecordLoops;

}  // namespace testing_support
