// The file list step of a disk: the operator chooses the hard-disk drive of the list directory
// ListDir (its root's "NOP" + VolumeTag), which is created when missing, and every CD list
// NIGHT\TEXT\DIR<n> is converted into ListDir\QOR<n>.<VolumeTag>.
#pragma once

namespace filelists {

// Asks for the drive, creates ListDir and converts the lists of areas 1 to CdAreaCount.
// LastKey is 27 on return when the operator left with Esc (nothing created, ListDir kept);
// otherwise ListDir exists and every list is written, each anew (platform::Replacement). Every
// failure is shown in a message box and leads back to the drive prompt; the list being written
// then keeps what it held. On return StartDir's drive is current and the CD drive's
// current directory is its root.
// REQUIRES: CdRoot, StartDir, VolumeTag and CdAreaCount describe the identified disk.
void ConvertFileLists();

}  // namespace filelists
