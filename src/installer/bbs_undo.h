// `zapok --undo BBSROOT`: takes the last disk of the history (recovery/disk_history.h) that is
// still installed out of the BBS again, without the screen, keeping what the BBS did since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/disk_history.h"

namespace installer {

// Undoes the last disk of the history of the BBS whose root is the host directory `root`: its
// area records are taken out of FAREA.DAT and the 2-byte fields it inserted out of every
// user's record of USERS.SUP, the records of the other areas and the users added since kept as
// they are; its history entry is marked undone. The three files are replaced through the same
// crash-safe commit as an installation (work files, lock, journal), and an interrupted update
// is settled first. Then the lists and index files the disk wrote are deleted where they are
// unchanged since. Writes what it did to `out` and why it refused to `err`, a line each.
// Returns 0 when the disk was undone; 1 when nothing was changed (nothing to undo, the disk's
// records not where and what it wrote, USERS.SUP not fitting the counts, another zapok
// running, a failure) or an interrupted update was left half done; 2 when `root` is no
// directory.
int UndoLastDisk(const std::string& root, std::string& out, std::string& err);

// Where the records of `entry` stand in a FAREA.DAT whose records have the CRC-32s
// `record_crcs` (record 1 first): nothing when they are at the entry's area numbers, as it wrote
// them; otherwise what is wrong, e.g. "the record of area 5 was edited".
std::optional<std::string> RecordsOutOfPlace(const recovery::DiskEntry& entry,
                                             const std::vector<std::uint32_t>& record_crcs);

}  // namespace installer
