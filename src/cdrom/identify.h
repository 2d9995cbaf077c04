// The identification of a Night Owl CD: the prompt for the CD-ROM drive, the look into the
// disk's area list NIGHT\TEXT\DIR0 for its volume, and the count of its file areas.
#pragma once

#include <string>

namespace cdrom {

// The status numbers of a disk that the identification refuses.
inline constexpr int FormatNotRecognised = 253;  // not a Night Owl disk, or too many areas
inline constexpr int VolumeTooNew = 254;         // a volume above 17

// Asks for the letter of the CD-ROM drive until a disk can be read, and identifies it.
// On success: LastKey 13, StatusCode 0, CdRoot ("E:\"), StartDir, VolumeTag and CdAreaCount
// set. A disk whose area list shows no volume number, or more than 999 areas, gives
// StatusCode FormatNotRecognised; a volume above 17 gives VolumeTooNew (CdAreaCount untouched
// in both cases). On every return but Esc the drive of StartDir is current, the CD drive's
// current directory is its root, rows 12 to 15 are work area again and the disk's header box
// (rows 4 to 6) is shown.
// Esc at the prompt returns at once with LastKey 27 and StatusCode 0, leaving the prompt box.
// Failures of the drive, its directories and DIR0 are shown in a red box and the prompt comes
// back; they never reach the caller.
// REQUIRES: the title frame is on the screen.
void IdentifyCdDisk();

// The medium in the drive of CdRoot when that drive is a CD changer, as the CD box names it
// after the drive: "  Disk 2 of 3: V14.ISO" (the name cut to what the box holds, a byte
// outside printable ASCII as "?"); "" for a drive of one medium.
std::string ChangerMediumText();

}  // namespace cdrom
