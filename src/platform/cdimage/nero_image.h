// Nero images (.nrg): the disc's tracks as they were written, followed by a list of chunks that
// describe them and a footer at the very end of the file: "NERO" and the chunk list's offset (4
// bytes) in version 1, "NER5" and the offset (8 bytes) in version 2. All numbers are
// big-endian. A chunk is its name (4 letters), the length of its body (4) and the body; the list
// ends with "END!". The tracks are in a DAOI or DAOX chunk for a disc written at once (a header
// of 22 bytes, then per track 12 ISRC bytes, the sector size (2), the mode (1), 3 bytes, and
// the offsets in the file of its index 0, index 1 and end, of 4 bytes each in DAOI, 8 in DAOX:
// the first track's 150 sectors of pregap lie between index 0 and index 1), or in an ETNF or
// ETN2 chunk for a disc written track at once (per track its offset and length in bytes, 4
// bytes each in ETNF, 8 in ETN2, then the mode (4), its first sector (4) and 4 more bytes).
// Modes: 0 mode 1 (2,048 bytes a sector), 2 mode 2 form 1 (2,048), 3 mode 2 (2,336), 5 mode 1
// raw (2,352), 6 mode 2 raw (2,352), 7 audio (2,352), 15 mode 1 raw with subchannel (2,448),
// 16 audio with subchannel, 17 mode 2 raw with subchannel.
#pragma once

#include <string>

#include "platform/cdimage/cd_container.h"
#include "platform/cdimage/image_source.h"

namespace platform {

// True when `file` ends with a Nero footer whose chunk list lies inside it. 57 when it cannot be
// read.
Status HasNeroFooter(ImageSource& file, bool& nero);

// Reads the chunks of the Nero image `file` and sets `track` to its first data track
// (`track.file` empty: the image itself). An unusable image (71, the detail saying why) when
// the image holds none, its chunks are damaged or cannot be read.
Status ParseNeroImage(ImageSource& file, DataTrackPlace& track);

}  // namespace platform
