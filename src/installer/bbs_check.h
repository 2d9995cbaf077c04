// `zapok --check BBSROOT`: a report on the BBS files in BBSROOT/MWORK, for an operator or a
// script, without the screen.
#pragma once

#include <string>

namespace installer {

// Writes the report on the BBS whose root is the host directory `root` to `report`, one
// finding a line: the file areas, conferences and users counted from FAREA.DAT, MCONF.DAT and
// USERS.DAT; whether the length of USERS.SUP is that of a record of 10 bytes per conference and
// 2 per area for every user; the backups; any work file or journal left by an interrupted
// update; whether a zapok is running on the BBS; and last "consistent" or "not consistent".
// Returns 0 when consistent, 1 when not, 2 when `root` is no directory.
int CheckBbs(const std::string& root, std::string& report);

}  // namespace installer
