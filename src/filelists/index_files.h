// The index files of the file areas that the current disk added to FAREA.DAT: for each new
// area, one index record (bbsformat/index_record.h) per ordinary file of the area's directory
// on the CD, in the order of the directory search, written to the path that the area's record
// names.
#pragma once

#include "recovery/disk_update.h"

namespace filelists {

// Writes the index file of every area from FirstNewArea to LastNewArea of BbsRoot's
// FAREA.DAT (held exclusively meanwhile) from the directory of the area on the CD: the name of
// the index file without its extension, below CdRoot. Each index file is written anew
// (platform::Replacement) and held against other writers meanwhile; it ends after its last
// record (it has one record, with an empty name, for an area directory without files).
// A device I/O error is shown and retried; the fifth of a call gives up with a message. A CD
// image damaged in an area's directory (72) gives up at once, with a box that names it. Any
// other failure is shown and the whole step starts again, unless the operator answers its
// message with Esc, which gives up too. A failure gives up the index file being written (its
// name keeps what it held); giving up keeps the index files written so far and counts the disk
// as not installed (runtime::DiskStepFailed). The index files written are noted in `update`
// for the disk's history.
void CreateIndexFiles(recovery::DiskUpdate& update);

}  // namespace filelists
