// Cue sheets (.cue): the text that ripping tools write beside a .bin to say which file holds
// which track of a CD, in which mode, from where. Lines of the form
//   FILE "disc.bin" BINARY
//     TRACK 01 MODE1/2352
//       INDEX 01 00:00:00
// (keywords in any case; positions in minutes, seconds and frames of 1/75 s, a frame being one
// sector; other commands such as REM, PREGAP or TITLE do not matter here). A cue sheet is
// outside input: its FILE may name only a file in the cue sheet's own folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cd_track.h"

namespace platform {

// Larger files are not taken for cue sheets.
constexpr std::size_t MaxCueSheetBytes = 64 << 10;

// The disc's first track, which must be a data track.
struct CueDataTrack {
    std::string file;  // the name of its file: no folder, never "." or ".."
    SectorFormat format = SectorFormat::Raw;
    std::uint64_t first_sector = 0;           // its INDEX 01, in sectors from the file's start
    std::optional<std::uint64_t> end_sector;  // where the next track in the same file begins
};

// Reads the cue sheet `text`. Returns true with `track` set, or false with `problem` set when
// the sheet has no first track in a file of its folder, the track is not a data track of mode
// MODE1/2048, MODE1/2352 or MODE2/2352, or its positions are malformed.
bool ParseCueSheet(std::string_view text, CueDataTrack& track, std::string& problem);

}  // namespace platform
