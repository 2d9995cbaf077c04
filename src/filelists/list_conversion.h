// The file list step of a disk: the operator chooses the hard-disk drive of the list directory
// ListDir (its root's "NOP" + VolumeTag), which is created when missing, and every CD list
// NIGHT\TEXT\DIR<n> is converted into ListDir\QOR<n>.<VolumeTag>. A list that one replaces is
// kept until the disk's areas are committed, so that a disk that ends before leaves none of its
// own.
#pragma once

#include "recovery/disk_update.h"

namespace filelists {

// Asks for the drive, creates ListDir and converts the lists of areas 1 to CdAreaCount.
// Returns true when every list is written, each anew (platform::Replacement); ListDir exists.
// False when the disk goes no further: LastKey is 27 when the operator left with Esc (nothing
// created, ListDir kept); otherwise the CD image is damaged (72) where the conversion read it,
// which a box has said and runtime::NoteFailure noted, since no retry mends it. Every other
// failure is shown in a message box and leads back to the drive prompt; the list being written
// then keeps what it held. On return StartDir's drive is current and the CD drive's current
// directory is its root. The lists written are noted in `update` for the disk's history, and
// every list put in place in its PlacedLists, with the name that keeps the list it replaced.
// REQUIRES: CdRoot, StartDir, VolumeTag and CdAreaCount describe the identified disk.
bool ConvertFileLists(recovery::DiskUpdate& update);

// Puts right what the current disk's conversion left in place (update.PlacedLists), once the
// disk's areas are committed or the disk ends: with `committed`, the lists in ListDir stay,
// which the areas name, and the lists they replaced are deleted; every other list the disk put
// in place is deleted, or, where it replaced one, the list it replaced is put back. Nothing is
// dispatched (the run may be ending): returns, in words for the disk's report, what could not
// be put right, which stays in PlacedLists; "" when everything was. A directory that the disk
// made for its lists goes too, once empty, unless it is the committed areas' ListDir.
std::string SettlePlacedLists(recovery::DiskUpdate& update, bool committed);

}  // namespace filelists
