// cdrdao's table of contents (.toc): the text that `cdrdao read-cd` writes beside the data file
// of a disc, one TRACK statement per track with the files that hold it:
//   CD_ROM
//   // comment
//   TRACK MODE1_RAW
//   DATAFILE "data.bin" #0 10:00:00
//   TRACK AUDIO
//   FILE "data.bin" #105840000 0 04:00:00
// (a file's byte offset after "#", lengths and starts in minutes, seconds and frames or, for
// FILE, in audio samples; ZERO, SILENCE and PREGAP parts lie in no file; START says where the
// track's pregap ends; CD_TEXT blocks in braces). A .toc is outside input: its files may be
// only files in its own folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/cdimage/cd_container.h"

namespace platform {

// Larger files are not taken for tables of contents.
constexpr std::size_t MaxTocFileBytes = 64 << 10;

// True when `text` begins as a table of contents does (its first word, after comments, a disc
// type, CATALOG, CD_TEXT or TRACK).
bool LooksLikeTocFile(std::string_view text);

// Reads the table of contents `text` and sets `track` to the first data track of mode MODE1,
// MODE1_RAW, MODE2, MODE2_FORM1, MODE2_FORM_MIX or MODE2_RAW (raw ones also with their
// subchannel, RW or RW_RAW). An unusable image (71, the detail saying why) when there is none
// in a file of its folder or the text is malformed. `track.file` is never empty.
Status ParseTocFile(std::string_view text, DataTrackPlace& track);

}  // namespace platform
