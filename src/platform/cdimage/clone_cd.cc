// The CloneCD control file reader: sections and their keys, the [TRACK n] sections (their MODE
// and INDEX lines) and the table of contents entries (for a disc written without track
// sections).
#include "platform/cdimage/clone_cd.h"

#include <cstdint>
#include <map>
#include <optional>

#include "platform/disk/dos_names.h"

namespace platform {
namespace {

// Turns the text of a control file into the place of the first data track in the .img file.
// ParseCloneCd runs the steps: ReadControlFile feeds lines to a CcdReader, whose Section sets the
// state under which Key files its values; TrackPlaces makes one list, ordered by track number,
// from the track sections or the table of contents; FirstDataTrack picks from that list and works
// out offset and length. The first failure ends the parse, and its status goes back to the caller.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A decimal or (0x...) hexadecimal number, possibly negative; false when malformed.
bool ParseNumber(std::string_view text, std::int64_t& value) {
    // The sign comes off before the prefix is looked for, so "-0x10" gives -16.
    bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    // Ten digits at most, leading zeros included, keep the value far inside 64 bits: even ten
    // hexadecimal digits stay below 2^40. A bare "-" or "0x" has nothing left here and fails.
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return false;
        value = value * base + digit;
    }
    if (negative) value = -value;
    return true;
}

// An unset field means that the key was not given, which must stay distinct from 0: MODE=0 and
// INDEX 1=0 are both meaningful.
struct CcdTrack {
    std::optional<std::int64_t> mode, index0, index1;
};

struct CcdEntry {
    std::optional<std::int64_t> point, control, plba, session;
};

Status Fail(std::string why) { return UnusableImage("the CloneCD control file " + std::move(why)); }

// What the control file says, section by section.
struct CcdFile {
    // Keyed by section number, so tracks come out in ascending order however the file lists them.
    // Sections that repeat a number are merged, a later value replacing an earlier one.
    std::map<std::int64_t, CcdTrack> tracks;
    std::map<std::int64_t, CcdEntry> entries;
    bool scrambled = false;
};

// The reader of the control file's lines: the section it is in, and what it has read.
struct CcdReader {
    CcdFile file;
    std::string section;
    std::int64_t number = 0;  // of the [TRACK n] or [Entry n] section

    // A "[name]" line: the section that follows.
    Status Section(std::string_view line) {
        if (!line.ends_with(']')) return Fail("has a malformed section: " + std::string(line));
        const std::string name = UpperCase(std::string(line.substr(1, line.size() - 2)));
        section.clear();
        // A numbered section is stored as its prefix, blank included, with the number apart:
        // "[Track 2]" becomes "TRACK " and 2. Key compares against that exact text, so the blank
        // must stay in both places.
        for (const char* numbered : {"TRACK ", "ENTRY "}) {
            if (name.starts_with(numbered)) {
                if (!ParseNumber(std::string_view(name).substr(6), number) || number < 0 ||
                    number > 1000) {
                    return Fail("has a malformed section: " + std::string(line));
                }
                section = numbered;
            }
        }
        if (section.empty()) section = name;
        return Status::Ok();
    }

    // A "key = value" line of the section; other lines are passed over.
    Status Key(std::string_view line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return Status::Ok();
        const std::string key = UpperCase(std::string(Trimmed(line.substr(0, equals))));
        const std::string_view text_value = Trimmed(line.substr(equals + 1));
        std::int64_t value = 0;
        const bool numeric = ParseNumber(text_value, value);
        // A value that is not a number fails the file only under a key that is used here; under
        // other keys it is ignored.
        auto need = [&](std::optional<std::int64_t>& field) {
            if (!numeric) return false;
            field = value;
            return true;
        };
        bool ok = true;
        if (section == "DISC" && key == "DATATRACKSSCRAMBLED") {
            file.scrambled = numeric && value != 0;
        } else if (section == "TRACK ") {
            // The lookup creates the track, so a section with any key=value line counts as a
            // track, and TrackPlaces rejects it if MODE or INDEX 1 never came.
            CcdTrack& t = file.tracks[number];
            if (key == "MODE") ok = need(t.mode);
            if (key == "INDEX 0") ok = need(t.index0);
            if (key == "INDEX 1") ok = need(t.index1);
        } else if (section == "ENTRY ") {
            CcdEntry& e = file.entries[number];
            if (key == "POINT") ok = need(e.point);
            if (key == "CONTROL") ok = need(e.control);
            if (key == "PLBA") ok = need(e.plba);
            if (key == "SESSION") ok = need(e.session);
        }
        if (!ok) return Fail("has a malformed value: " + std::string(line));
        return Status::Ok();
    }
};

Status ReadControlFile(std::string_view text, CcdFile& file) {
    CcdReader reader;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.starts_with(';')) continue;
        // If a byte order mark precedes [CloneCD], that line goes to Key, which passes it over for
        // want of an equals sign. Nothing is taken from that section, so the rest reads the same.
        Status read = line.starts_with('[') ? reader.Section(line) : reader.Key(line);
        if (!read.ok()) return read;
    }
    file = std::move(reader.file);
    return Status::Ok();
}

// A track as (number, mode, first index, INDEX 1).
struct Place {
    std::int64_t number, mode, first, start;
};

// The tracks from the track sections or, without them, from the table of contents (Control
// bit 4: a data track).
Status TrackPlaces(const CcdFile& file, std::vector<Place>& places) {
    for (const auto& [n, t] : file.tracks) {
        if (!t.mode || !t.index1)
            return Fail("gives no MODE or INDEX 1 for track " + std::to_string(n));
        // The lower of the two indexes is where the track before must end, so the gap ahead of
        // INDEX 1 is not counted as that track's data.
        places.push_back(
            {n, *t.mode, std::min(t.index0.value_or(*t.index1), *t.index1), *t.index1});
    }
    if (file.tracks.empty()) {
        std::map<std::int64_t, Place> from_toc;
        for (const auto& [n, e] : file.entries) {
            // Points outside 1 to 99 are not tracks, and an entry without PLBA has no place; both
            // are skipped without failing the file.
            if (!e.point || *e.point < 1 || *e.point > 99 || !e.plba) continue;
            if (e.session.value_or(1) != 1) continue;
            // Control 4 gives mode 1 and control 0 gives mode 0, audio. Here 1 just means data:
            // the list needs no finer mode, since both data modes lead to the same raw format.
            from_toc[*e.point] = {*e.point, (e.control.value_or(0) & 4) ? 1 : 0, *e.plba, *e.plba};
        }
        for (const auto& [n, p] : from_toc) places.push_back(p);
    }
    return Status::Ok();
}

// The first data track of the places, in the image file beside the control file.
Status FirstDataTrack(const std::vector<Place>& places, std::string_view own_name,
                      DataTrackPlace& track) {
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].mode == 0) continue;
        if (places[i].mode != 1 && places[i].mode != 2) {
            return Fail("gives track " + std::to_string(places[i].number) +
                        " a mode that is not supported: " + std::to_string(places[i].mode));
        }
        // This must come before the conversion to unsigned below, where a negative start would
        // become a huge offset.
        if (places[i].start < 0) {
            return Fail("gives track " + std::to_string(places[i].number) +
                        " a start before the disc's");
        }
        track.file = WithExtension(own_name, ".img");
        if (!InOwnFolder(track.file)) return Fail("has a name of no image file");
        track.format = SectorFormat::Raw;
        // A start of 300 gives byte 705,600. If the next track has INDEX 0=1000 and INDEX 1=1150,
        // the length is 1,000 - 300 = 700 sectors.
        track.offset = std::uint64_t(places[i].start) * RawSectorSize;
        if (i + 1 < places.size()) {
            // Checked first because the unsigned length would wrap. For the last track no length
            // is set, and `sectors` keeps the value from the reset in ParseCloneCd.
            if (places[i + 1].first < places[i].start) {
                return Fail("has tracks out of order");
            }
            track.sectors = std::uint64_t(places[i + 1].first - places[i].start);
        }
        return Status::Ok();
    }
    return Fail("has only audio tracks (an audio CD): give the image of a data CD");
}

}  // namespace

bool LooksLikeCloneCd(std::string_view text) {
    // The mark is three bytes that Trimmed does not remove, so it has to go before the comparison.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t end = text.find('\n');
    return UpperCase(std::string(Trimmed(text.substr(0, end)))) == "[CLONECD]";
}

Status ParseCloneCd(std::string_view text, std::string_view own_name, DataTrackPlace& track) {
    track = DataTrackPlace();
    if (!LooksLikeCloneCd(text)) return Fail("does not begin with [CloneCD]");
    CcdFile file;
    if (Status read = ReadControlFile(text, file); !read.ok()) return read;
    if (file.scrambled) {
        return Fail(
            "says that its data tracks are scrambled: give an image read without "
            "scrambling");
    }
    std::vector<Place> places;
    if (Status listed = TrackPlaces(file, places); !listed.ok()) return listed;
    if (places.empty()) return Fail("has no track");
    return FirstDataTrack(places, own_name, track);
}

}  // namespace platform
