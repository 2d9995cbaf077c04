// The extension of USERS.SUP, the BBS's per-user supplement file, by entries for new file
// areas. A user's record holds 10 bytes for every message conference, then a 2-byte entry for
// every file area in area order; the new areas get entries of two zero bytes at their place.
#pragma once

#include <cstdint>

#include "recovery/disk_update.h"

namespace bbsdata {

// Writes the new contents of USERS.SUP to the work file USERS.NEW, both open in `update` (recorded
// in runtime::Backups; USERS.SUP itself is untouched, and the disk's commit puts the new file in
// place with the old one kept as USERS.OLD): every user's record has `new_area_count` zero entries
// in front of the entry of old area `insert_at` (behind all old entries when it is `old_area_count`
// + 1). `insert_at` is InsertAt itself: it becomes 1 when the BBS had no areas (AreaCount 0).
// USERS.SUP is re-cut only when its length is `user_count` records of 10 x `conference_count` +
// 2 x `old_area_count` bytes (an incomplete last record aside): otherwise a box names the
// counts that disagree, this disk's work files are deleted (the live files stay as they were)
// and the run ends. With no conferences and no areas the records are empty and `user_count` of
// them are written.
// Every failure goes to this routine's own handler: it shows the failure on row 18, deletes the
// work files of this disk after a key (the live files stay as they were), and ends the run.
// REQUIRES: 1 <= insert_at <= old_area_count + 1 once AreaCount 0 has made it 1.
void ExtendUserSupplement(recovery::DiskUpdate& update, std::int16_t conference_count,
                          std::int16_t old_area_count, std::int16_t& insert_at,
                          std::int16_t new_area_count, std::int32_t user_count);

}  // namespace bbsdata
