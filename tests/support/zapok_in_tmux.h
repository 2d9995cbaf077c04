// zapok in a real terminal: the shell command that starts build/zapok, the setting of its stop
// points (platform/stop_points.h), and the answers to the questions of the sample CD's disk up
// to its record loops.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/tmux.h"

namespace testing_support {

// The shell command that runs build/zapok in the host folder `start` with `arguments`.
std::string ZapokCommand(const std::filesystem::path& start,
                         const std::vector<std::string>& arguments);

// The environment setting (for TerminalSetup::environment) that makes zapok stop itself where
// the screen first shows `texts[0]`, then `texts[1]`, and so on.
std::string StopAt(const std::vector<std::string>& texts);

// A disk of the sample CD in drive E up to the insertion point, whose question is next: the
// lists on drive C, security level 10, C:\UPLOAD and C:\IDX made.
extern const std::vector<Answer> UpToTheInsertionPoint;
// The same, and the new areas inserted at area 2: the FAREA.DAT loop and then the USERS.SUP
// loop run next.
extern const std::vector<Answer> UpToTheRecordLoops;

}  // namespace testing_support
