// CloneCD control files (.ccd): the text beside a CloneCD image, in sections of "key=value"
// lines:
//   [CloneCD]
//   Version=3
//   [Disc]
//   DataTracksScrambled=0
//   [Entry 0]  ... the disc's table of contents (Point, Control, PLBA, ...)
//   [TRACK 1]
//   MODE=1
//   INDEX 1=0
// The image (.img, the control file's name with that extension) holds every track as raw
// 2,352-byte sectors from the first track's INDEX 1 on, a sector's address (LBA) being its
// place in the file; the subchannel data (.sub) is not needed.
#pragma once

#include <string>
#include <string_view>

#include "platform/cdimage/cd_container.h"

namespace platform {

// Larger files are not taken for control files.
constexpr std::size_t MaxCloneCdBytes = 64 << 10;

// True when `text` begins with the [CloneCD] section.
bool LooksLikeCloneCd(std::string_view text);

// Reads the control file `text`, whose name is `own_name`, and sets `track` to the first data
// track (MODE 1 or 2) in the image named `own_name` with the extension .img. An unusable image
// (71, the detail saying why) when there is none or the file is malformed.
Status ParseCloneCd(std::string_view text, std::string_view own_name, DataTrackPlace& track);

}  // namespace platform
