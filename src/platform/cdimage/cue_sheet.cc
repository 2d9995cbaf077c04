// The cue sheet reader: lines split into words (a quoted word may hold blanks), the FILE
// commands up to the first data track, the tracks of that track's file with their first INDEX
// and INDEX 01, and the first INDEX of the track after it when that lies in the same file.
#include "platform/cdimage/cue_sheet.h"

#include <vector>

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

// A track of the data track's file, up to the data track.
struct Track {
    const NamedTrackMode* mode = nullptr;
    std::optional<std::uint64_t> first_index, index_one;
};

// The mode of a TRACK line (the sheet's first track, or one after it), which a data track
// only has in a BINARY file.
Status TrackModeOf(const std::vector<std::string>& words, bool first, const std::string& type,
                   const NamedTrackMode*& known) {
    const std::string mode = words.size() > 2 ? UpperCase(words[2]) : "";
    known = FindTrackMode(Modes, mode);
    if (mode == "MODE2/2324") {
        return UnusableImage(
            "the cue sheet has a data track of form 2 sectors only (MODE2/2324): give an image "
            "of a CD-ROM");
    }
    if (!known) {
        return UnusableImage(std::string("the cue sheet's ") + (first ? "first" : "data") +
                             " track has a mode that is not supported: " +
                             (words.size() > 2 ? words[2] : std::string("none")));
    }
    if (known->data && type != "BINARY") {
        return UnusableImage("the cue sheet's data file is not BINARY: " +
                             (type.empty() ? std::string("no type") : type));
    }
    return Status::Ok();
}

// Where the data track (the last of the file's tracks) begins in its file: the frames before a
// track's first index belong to the track before it, in that track's sector size.
Status DataOffset(const std::vector<Track>& tracks, std::uint64_t& offset) {
    std::uint64_t byte = 0, frame = 0;
    std::uint32_t bytes = tracks.front().mode->bytes;
    for (const Track& t : tracks) {
        if (!t.first_index) {
            return UnusableImage("the cue sheet gives no INDEX for a track before its data");
        }
        if (*t.first_index < frame) return UnusableImage("the cue sheet's tracks are out of order");
        byte += (*t.first_index - frame) * bytes;
        frame = *t.first_index;
        bytes = t.mode->bytes;
    }
    offset = byte + (*tracks.back().index_one - frame) * bytes;
    return Status::Ok();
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

Status ParseCueSheet(std::string_view text, DataTrackPlace& track) {
    track = DataTrackPlace();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    enum class Stage { BeforeTrack, BeforeData, InData, AfterData } stage = Stage::BeforeTrack;
    bool have_file = false, first_is_data = false;
    std::string type;
    std::vector<Track> tracks;  // of the current file
    std::optional<std::uint64_t> end;
    auto fail = [&](std::string why) { return UnusableImage(std::move(why)); };
    while (!text.empty()) {
        std::size_t line_end = text.find('\n');
        std::string_view line = text.substr(0, line_end);
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string> words = SplitWords(line);
        if (words.empty()) continue;
        const std::string keyword = UpperCase(words[0]);
        if (keyword == "FILE") {
            if (stage == Stage::InData || stage == Stage::AfterData) break;  // its file ends
            if (words.size() < 2) return fail("the cue sheet's FILE names no file");
            // A sheet made on another machine names its file by a path there: the file is the
            // one of that name beside the sheet, never the path itself.
            track.file = OwnFolderName(words[1]);
            if (track.file.empty()) return fail("the cue sheet's FILE names no file: " + words[1]);
            track.named = track.file == words[1] ? std::string() : words[1];
            type = words.size() > 2 ? UpperCase(words[2]) : "";
            have_file = true;
            tracks.clear();
        } else if (keyword == "TRACK") {
            if (stage == Stage::InData) {
                stage = Stage::AfterData;
                continue;
            }
            if (stage == Stage::AfterData) break;
            if (!have_file) return fail("the cue sheet names no file before its first track");
            const NamedTrackMode* known = nullptr;
            Status moded = TrackModeOf(words, stage == Stage::BeforeTrack, type, known);
            if (!moded.ok()) return moded;
            if (stage == Stage::BeforeTrack) first_is_data = known->data;
            tracks.push_back({known, std::nullopt, std::nullopt});
            stage = known->data ? Stage::InData : Stage::BeforeData;
        } else if (keyword == "INDEX" && stage != Stage::BeforeTrack) {
            std::uint64_t frames = 0;
            if (words.size() < 3 || !ParseMsf(words[2], frames)) {
                return fail("the cue sheet has a malformed INDEX: " + std::string(line));
            }
            if (stage == Stage::AfterData) {
                end = frames;
                break;
            }
            if (tracks.empty()) continue;  // before the first TRACK of a new FILE
            Track& current = tracks.back();
            if (!current.first_index || frames < *current.first_index) {
                current.first_index = frames;
            }
            if (IsIndexOne(words[1])) current.index_one = frames;
        }
    }
    const std::string which = first_is_data ? "first" : "data";
    if (stage == Stage::BeforeTrack) return fail("the cue sheet has no track");
    if (stage == Stage::BeforeData) {
        return fail(
            "the cue sheet has only audio tracks (an audio CD): give the image of a "
            "data CD");
    }
    const Track& data = tracks.back();
    if (!data.index_one) return fail("the cue sheet gives no INDEX 01 for its " + which + " track");

    std::uint64_t offset = 0;
    if (Status placed = DataOffset(tracks, offset); !placed.ok()) return placed;
    track.format = data.mode->format;
    track.offset = offset;
    if (end) {
        if (*end < *data.index_one) {
            return fail(first_is_data ? "the cue sheet's second track starts before its first one"
                                      : "the cue sheet's track after its data track starts "
                                        "before it");
        }
        track.sectors = *end - *data.index_one;
    }
    return Status::Ok();
}

}  // namespace platform
