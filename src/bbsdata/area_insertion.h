// The insertion of a CD's file areas into the BBS's FAREA.DAT at an area number that the
// operator chooses, with the previous file kept as FAREA.OLD.
#pragma once

namespace bbsdata {

// Backs FAREA.DAT up as FAREA.OLD (and records the backup in installer::Backups), copies the
// CD's area list to TEMP.LST, asks for the insertion point and writes a new FAREA.DAT: the old
// areas before it, one new record per area line, the old areas from it on. Sets AreaCount,
// InsertAt, FirstNewArea and LastNewArea. Every failure goes through the failure dispatch (no
// own handler). On return the current drive is that of StartDir and the CD drive's current
// directory is its root.
// REQUIRES: BbsRoot, CdRoot, StartDir, CdAreaCount, VolumeTag, ListDir and the default area
// settings are set; the CD drive's current directory is its root.
void InsertFileAreas();

}  // namespace bbsdata
