// Cue sheets (.cue): the text that ripping tools write beside a .bin to say which file holds
// which track of a CD, in which mode, from where. Lines of the form
//   FILE "disc.bin" BINARY
//     TRACK 01 MODE1/2352
//       INDEX 01 00:00:00
// (keywords in any case; positions in minutes, seconds and frames of 1/75 s, a frame being one
// sector; other commands such as REM, PREGAP or TITLE do not matter here). A cue sheet is
// outside input: its FILE stands for a file in the cue sheet's own folder, whatever path it
// gives (sheets made on other machines name "D:\Rips\disc.bin" or "/home/x/disc.bin").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdimage/cd_container.h"

namespace platform {

// Larger files are not taken for cue sheets.
constexpr std::size_t MaxCueSheetBytes = 64 << 10;

// True when the first command of `text` is one that cue sheets begin with (FILE, REM, CATALOG,
// TITLE, PERFORMER, SONGWRITER, CDTEXTFILE).
bool LooksLikeCueSheet(std::string_view text);

// Reads the cue sheet `text` and sets `tracks` to its data tracks in the order of the disc, at
// least one: audio tracks are passed over (their positions in the same file say where a data
// track starts), and so is a track after the first data track that cannot be read or placed.
// Each gives its session ("REM SESSION 02" before its TRACK; 1 without) and, for a track of the
// sheet's first file, its address on the disc: its INDEX 01 counted from the first track's, with
// the pregaps given by PREGAP, and between sessions the lead-out, lead-in and pregap that no
// image holds (cd_disc.h). An unusable image (71, the detail saying why) when the sheet has no
// data track in a file, the first one is not of mode MODE1/2048, MODE1/2352, MODE2/2352,
// MODE2/2336, MODE1/2448 or MODE2/2448 (or the same as CDI/...), or its positions are
// malformed. No `file` of a track is empty.
Status ParseCueSheet(std::string_view text, std::vector<DataTrackPlace>& tracks);

}  // namespace platform
