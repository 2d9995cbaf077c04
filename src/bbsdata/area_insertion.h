// The insertion of a CD's file areas into the BBS's FAREA.DAT at an area number that the
// operator chooses; the disk's commit keeps the previous file as FAREA.OLD.
#pragma once

#include "recovery/disk_update.h"

namespace bbsdata {

// Copies the CD's area list to TEMP.LST, asks for the insertion point and writes the new
// contents of FAREA.DAT to the work file FAREA.NEW (recorded in runtime::Backups), both files
// open in `update` (FAREA.DAT opened and counted there, once) and the new records' checksums
// in its notes: the old
// areas before it, one new record per area line, the old areas from it on. FAREA.DAT itself is
// untouched; the disk's commit (recovery/bbs_commit.h) puts the new file in place and keeps
// the old one as FAREA.OLD. Sets AreaCount,
// InsertAt, FirstNewArea and LastNewArea. Every failure goes through the failure dispatch (no
// own handler). On return the current drive is that of StartDir and the CD drive's current
// directory is its root.
// REQUIRES: BbsRoot, CdRoot, StartDir, CdAreaCount, VolumeTag, ListDir and the default area
// settings are set; the CD drive's current directory is its root.
void InsertFileAreas(recovery::DiskUpdate& update);

}  // namespace bbsdata
