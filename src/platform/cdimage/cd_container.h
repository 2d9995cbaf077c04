// What the readers of CD image containers (cue sheets, cdrdao tables of contents, CloneCD
// control files, Nero and Alcohol images) have in common: the place of the data track that they
// find, and the pieces of their text formats. A container is outside input: a data file that it
// names must be a file in the container's own folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cdimage/cd_track.h"

namespace platform {

// Where a container's data track lies.
struct DataTrackPlace {
    std::string file;  // the data file's name (no folder, never "." or ".."); empty: the
                       // container file itself
    // The name as the container gives it, when `file` is taken from it otherwise (a path of
    // another machine, a blank at its end); empty when it is `file` itself.
    std::string named;
    SectorFormat format = SectorFormat::Raw;
    std::uint64_t offset = 0;              // the byte of its first sector in the file
    std::optional<std::uint64_t> sectors;  // none: as many as the file holds
    int session = 1;                       // the session of the disc that holds it
    // Its first sector's address on the disc, in sectors from the disc's start, where the
    // container tells it.
    std::optional<std::uint64_t> address;
};

// A track mode as a container's text names it, with what a sector of it holds in the file.
struct NamedTrackMode {
    const char* name;
    std::uint32_t bytes;  // a sector's bytes in the file (a .toc's without their subchannel)
    bool data;
    SectorFormat format;
};

// The mode of `modes` that is named `name` exactly; nothing when none is.
const NamedTrackMode* FindTrackMode(std::span<const NamedTrackMode> modes, std::string_view name);

// True for a name of a file in the container's own folder: no folder separator, not "." or "..".
bool InOwnFolder(std::string_view name);

// The file of the container's own folder that `name` stands for when the container was written
// on another machine: the last part of a path (after its last slash or backslash, as in
// D:\Rips\disc.bin or /home/x/disc.bin), without blanks at its end. Empty when nothing of a
// file's name is left ("", "." or "..").
std::string OwnFolderName(std::string_view name);

// The blank-separated words of `line`; a word in double quotes may hold blanks (an unclosed
// quote runs to the end of the line).
std::vector<std::string> SplitWords(std::string_view line);

// "MM:SS:FF" in frames (75 a second, a frame being one sector); false when malformed.
bool ParseMsf(std::string_view text, std::uint64_t& frames);

// `name` with its extension (from its last dot) replaced by `extension`.
std::string WithExtension(std::string_view name, std::string_view extension);

}  // namespace platform
