// The cue sheet reader: lines split into words (a quoted word may hold blanks), the FILE, TRACK,
// INDEX, PREGAP and REM SESSION commands of the whole sheet, then each data track placed in
// its file (from the first INDEX and INDEX 01 of the tracks before it there) and on the disc.
#include "platform/cdimage/cue_sheet.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/cdimage/cd_disc.h"
#include "platform/disk/dos_names.h"

namespace platform {
namespace {

// "01", "1", "001": the index at which a track's data begins. An index may be given as an empty
// quoted word.
bool IsIndexOne(std::string_view number) {
    return !number.empty() && number.back() == '1' &&
           number.find_first_not_of('0') == number.size() - 1;
}

constexpr NamedTrackMode Modes[] = {
    {"AUDIO", RawSectorSize, false, SectorFormat::Raw},
    {"CDG", SubchannelSectorSize, false, SectorFormat::RawSubchannel},
    {"MODE1/2048", CdSectorSize, true, SectorFormat::Cooked},
    {"MODE2/2048", CdSectorSize, true, SectorFormat::Cooked},
    {"MODE1/2352", RawSectorSize, true, SectorFormat::Raw},
    {"MODE2/2352", RawSectorSize, true, SectorFormat::Raw},
    {"CDI/2352", RawSectorSize, true, SectorFormat::Raw},
    {"MODE1/2448", SubchannelSectorSize, true, SectorFormat::RawSubchannel},
    {"MODE2/2448", SubchannelSectorSize, true, SectorFormat::RawSubchannel},
    {"MODE2/2336", Mode2SectorSize, true, SectorFormat::Mode2},
    {"CDI/2336", Mode2SectorSize, true, SectorFormat::Mode2},
};

// A FILE of the sheet.
struct CueFile {
    std::string name;   // in the sheet's folder
    std::string named;  // as the sheet names it, when that is otherwise
    std::string type;   // BINARY, WAVE, ...
};

// A TRACK of the sheet.
struct CueTrack {
    std::size_t file = 0;
    const NamedTrackMode* mode = nullptr;  // none: a mode that is not read (after the data)
    bool readable = false;                 // a data track in a BINARY file
    std::optional<std::uint64_t> first_index, index_one;  // frames from the start of its file
    std::uint64_t pregap = 0;                             // frames of PREGAP, in no file
    int session = 1;
};

// What the sheet says, track by track.
struct CueLines {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    std::optional<std::size_t> first_data;  // the first data track's place in `tracks`
};

// The mode of a TRACK line. Before the first data track a mode that is not read, and a data
// track that is not in a BINARY file, make the sheet unusable; after it such a track is only
// not read.
Status TrackModeOf(const std::vector<std::string>& words, const CueLines& lines, CueTrack& track) {
    const std::string mode = words.size() > 2 ? UpperCase(words[2]) : "";
    const bool before_data = !lines.first_data;
    track.mode = FindTrackMode(Modes, mode);
    if (!before_data) {
        track.readable = track.mode && track.mode->data && lines.files[track.file].type == "BINARY";
        return Status::Ok();
    }
    if (mode == "MODE2/2324") {
        return UnusableImage(
            "the cue sheet has a data track of form 2 sectors only (MODE2/2324): give an image "
            "of a CD-ROM");
    }
    if (!track.mode) {
        return UnusableImage(std::string("the cue sheet's ") +
                             (lines.tracks.empty() ? "first" : "data") +
                             " track has a mode that is not supported: " +
                             (words.size() > 2 ? words[2] : std::string("none")));
    }
    const std::string& type = lines.files[track.file].type;
    if (track.mode->data && type != "BINARY") {
        return UnusableImage("the cue sheet's data file is not BINARY: " +
                             (type.empty() ? std::string("no type") : type));
    }
    track.readable = track.mode->data;
    return Status::Ok();
}

// Reads the lines of `text` into `lines`, up to the end or to a line after the first data
// track that cannot be read.
Status ReadLines(std::string_view text, CueLines& lines) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto fail = [&](std::string why) { return UnusableImage(std::move(why)); };
    int session = 1;
    while (!text.empty()) {
        std::size_t line_end = text.find('\n');
        std::string_view line = text.substr(0, line_end);
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string> words = SplitWords(line);
        if (words.empty()) continue;
        const std::string keyword = UpperCase(words[0]);
        // The tracks after the data track's own are read only as far as they can be.
        const bool past_data = lines.first_data && lines.tracks.size() > *lines.first_data + 1;
        if (keyword == "FILE") {
            if (words.size() < 2) {
                if (past_data) break;
                return fail("the cue sheet's FILE names no file");
            }
            // A sheet made on another machine names its file by a path there: the file is the
            // one of that name beside the sheet, never the path itself.
            CueFile file{OwnFolderName(words[1]), "", words.size() > 2 ? UpperCase(words[2]) : ""};
            if (file.name.empty()) {
                if (past_data) break;
                return fail("the cue sheet's FILE names no file: " + words[1]);
            }
            if (file.name != words[1]) file.named = words[1];
            lines.files.push_back(std::move(file));
        } else if (keyword == "TRACK") {
            if (lines.files.empty())
                return fail("the cue sheet names no file before its first track");
            CueTrack track;
            track.file = lines.files.size() - 1;
            track.session = session;
            if (Status moded = TrackModeOf(words, lines, track); !moded.ok()) return moded;
            if (!lines.first_data && track.readable) lines.first_data = lines.tracks.size();
            lines.tracks.push_back(track);
        } else if (keyword == "INDEX") {
            // An INDEX before the first TRACK of a new FILE belongs to no track.
            if (lines.tracks.empty() || lines.tracks.back().file + 1 != lines.files.size()) {
                continue;
            }
            std::uint64_t frames = 0;
            if (words.size() < 3 || !ParseMsf(words[2], frames)) {
                if (past_data) break;
                return fail("the cue sheet has a malformed INDEX: " + std::string(line));
            }
            CueTrack& current = lines.tracks.back();
            if (!current.first_index || frames < *current.first_index) {
                current.first_index = frames;
            }
            if (IsIndexOne(words[1])) current.index_one = frames;
        } else if (keyword == "PREGAP" && !lines.tracks.empty()) {
            std::uint64_t frames = 0;
            if (words.size() >= 2 && ParseMsf(words[1], frames))
                lines.tracks.back().pregap = frames;
        } else if (keyword == "REM" && words.size() >= 3 && UpperCase(words[1]) == "SESSION") {
            session = std::max(1, std::atoi(words[2].c_str()));
        }
    }
    return Status::Ok();
}

// Where a track's data lies in its file: the byte of its INDEX 01, and the sectors up to the
// first index of the next track of the file (none: to the file's end).
struct Placed {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> sectors;
};

// Places the tracks of the sheet in their files: the frames before a track's first index belong
// to the track before it in the same file, in that track's sector size. What stands in the way
// of placing the first data track makes the sheet unusable; a later track that cannot be
// placed is left out (nothing in `placed`), and so are the tracks after it in its file.
Status PlaceTracks(const CueLines& lines, std::vector<std::optional<Placed>>& placed) {
    const std::size_t first_data = *lines.first_data;
    const bool first_is_data = first_data == 0;
    placed.assign(lines.tracks.size(), std::nullopt);
    for (std::size_t file = 0; file < lines.files.size(); ++file) {
        // The file's frames from its start, in the sector size of the track that they are of:
        // those before its first track's first index, of that track.
        std::uint64_t byte = 0, frame = 0;
        std::uint32_t bytes = 0;
        for (std::size_t i = 0; i < lines.tracks.size(); ++i) {
            const CueTrack& t = lines.tracks[i];
            if (t.file != file) continue;
            // The tracks before the first data track in its file place it; every other track
            // is only left out when it cannot be placed.
            const bool needed = i <= first_data && file == lines.tracks[first_data].file;
            if (!t.first_index || !t.mode || *t.first_index < frame) {
                if (!needed) break;
                if (!t.first_index) {
                    return UnusableImage(
                        "the cue sheet gives no INDEX for a track before its data");
                }
                return UnusableImage("the cue sheet's tracks are out of order");
            }
            if (bytes == 0) bytes = t.mode->bytes;
            byte += (*t.first_index - frame) * bytes;
            frame = *t.first_index;
            bytes = t.mode->bytes;
            if (!t.readable) continue;
            if (!t.index_one) {
                if (!needed) continue;
                return UnusableImage(std::string("the cue sheet gives no INDEX 01 for its ") +
                                     (first_is_data ? "first" : "data") + " track");
            }
            Placed at{byte + (*t.index_one - frame) * bytes, std::nullopt};
            // Up to the next track of the file that gives its first index.
            for (std::size_t j = i + 1; j < lines.tracks.size() && lines.tracks[j].file == file;
                 ++j) {
                if (!lines.tracks[j].first_index) continue;
                const std::uint64_t end = *lines.tracks[j].first_index;
                if (end < *t.index_one) {
                    if (!needed) break;
                    return UnusableImage(
                        first_is_data ? "the cue sheet's second track starts before its first one"
                                      : "the cue sheet's track after its data track starts "
                                        "before it");
                }
                at.sectors = end - *t.index_one;
                break;
            }
            placed[i] = at;
        }
    }
    return Status::Ok();
}

// The disc address of each track of the sheet's first file: its INDEX 01 counted from the first
// track's, with the pregaps that lie in no file and the sectors between sessions. Tracks of
// later files are placed on the disc by the files before them, which the sheet does not
// measure: none.
std::vector<std::optional<std::uint64_t>> Addresses(const CueLines& lines) {
    std::vector<std::optional<std::uint64_t>> addresses(lines.tracks.size());
    const CueTrack& first = lines.tracks.front();
    if (!first.index_one) return addresses;
    std::uint64_t added = 0;  // sectors in no file
    for (std::size_t i = 0; i < lines.tracks.size() && lines.tracks[i].file == 0; ++i) {
        const CueTrack& t = lines.tracks[i];
        if (i > 0) added += t.pregap;
        if (i > 0 && t.session != lines.tracks[i - 1].session) {
            added += LeadOutSectors(lines.tracks[i - 1].session) + LeadInSectors;
            const bool pregap_given =
                t.pregap != 0 || (t.first_index && t.index_one && *t.first_index < *t.index_one);
            if (!pregap_given) added += TrackPregapSectors;
        }
        if (!t.index_one || *t.index_one < *first.index_one) continue;
        addresses[i] = *t.index_one - *first.index_one + added;
    }
    return addresses;
}

}  // namespace

bool LooksLikeCueSheet(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty()) continue;
        const std::string keyword = UpperCase(words[0]);
        return keyword == "FILE" || keyword == "REM" || keyword == "CATALOG" ||
               keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER" ||
               keyword == "CDTEXTFILE";
    }
    return false;
}

Status ParseCueSheet(std::string_view text, std::vector<DataTrackPlace>& tracks) {
    tracks.clear();
    CueLines lines;
    if (Status read = ReadLines(text, lines); !read.ok()) return read;
    if (lines.tracks.empty()) return UnusableImage("the cue sheet has no track");
    if (!lines.first_data) {
        return UnusableImage(
            "the cue sheet has only audio tracks (an audio CD): give the image of a data CD");
    }
    std::vector<std::optional<Placed>> placed;
    if (Status ok = PlaceTracks(lines, placed); !ok.ok()) return ok;
    const std::vector<std::optional<std::uint64_t>> addresses = Addresses(lines);
    for (std::size_t i = 0; i < lines.tracks.size(); ++i) {
        if (!placed[i]) continue;
        const CueTrack& t = lines.tracks[i];
        const CueFile& file = lines.files[t.file];
        DataTrackPlace track;
        track.file = file.name;
        track.named = file.named;
        track.format = t.mode->format;
        track.offset = placed[i]->offset;
        track.sectors = placed[i]->sectors;
        track.session = t.session;
        track.address = addresses[i];
        tracks.push_back(std::move(track));
    }
    return Status::Ok();
}

}  // namespace platform
