// `zapok --check BBSROOT`: a report on the BBS files in BBSROOT/MWORK, for an operator or a
// script, without the screen.
#pragma once

#include <string>

namespace installer {

// Writes the report on the BBS whose root is the host directory `root` to `report`, one
// finding a line: the file areas, conferences and users counted from FAREA.DAT, MCONF.DAT and
// USERS.DAT; whether the length of USERS.SUP is that of a record of 10 bytes per conference and
// 2 per area for every user; the backups; any work file or journal, with whether the files
// match a state of the journal's update; anything but an ordinary file at one of these names;
// whether a zapok is running on the BBS (its files are then "in use by a running zapok"); the
// last five disks of the history, or with `all` every one, and whether each is in place; and
// last "consistent", "not consistent" or "in use by a running zapok". Returns 0 when
// consistent, 1 when not or while a zapok runs, 2 when `root` is no directory.
int CheckBbs(const std::string& root, std::string& report, bool all = false);

}  // namespace installer
