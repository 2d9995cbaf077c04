// The cue sheet reader: lines split into words (a quoted word may hold blanks), the first
// FILE, the first TRACK in it with its INDEX 01, and the first INDEX of the track after it when
// that lies in the same file.
#include "platform/cue_sheet.h"

#include <vector>

#include "platform/dos_names.h"

namespace platform {
namespace {

// Splits on blanks and tabs by moving pos past one word at a time. An empty pair of quotes still
// gives a word, an empty one, so callers must not take a word to have characters. A line of blanks
// gives no words.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        std::size_t end;
        if (line[pos] == '"') {
            end = line.find('"', pos + 1);
            // A quote that is never closed takes the rest of the line as its word.
            words.emplace_back(line.substr(
                pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1));
            // Steps over the closing quote, which would otherwise open a new word on the next
            // round.
            if (end != std::string_view::npos) ++end;
        } else {
            end = line.find_first_of(" \t", pos);
            words.emplace_back(line.substr(pos, end - pos));
        }
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return words;
}

// "MM:SS:FF" in frames; false when malformed.
bool ParsePosition(std::string_view text, std::uint64_t& frames) {
    unsigned part[3] = {0, 0, 0};
    int index = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ':') {
            // The count is checked as it grows, so a third colon fails before part could be
            // written past its end.
            if (digits == 0 || ++index > 2) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 4) {
            // At most four digits a part keep the sum far from overflow: 9999:59:74 is frame
            // 44999999.
            part[index] = part[index] * 10 + unsigned(c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    if (index != 2 || digits == 0 || part[1] >= 60 || part[2] >= 75) return false;
    // 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150 frames.
    frames = (std::uint64_t(part[0]) * 60 + part[1]) * 75 + part[2];
    return true;
}

// "01", "1", "001": the index at which a track's data begins. An index may be given as an empty
// quoted word.
bool IsIndexOne(std::string_view number) {
    // The only character that is not a zero must be the last one: "001" passes, while "11" and
    // "101" have an earlier one and fail. The empty test comes first because back() needs a
    // character.
    return !number.empty() && number.back() == '1' &&
           number.find_first_not_of('0') == number.size() - 1;
}

// The length 3 is given so that the NUL counts among the refused characters; without it the list
// would end before the NUL.
bool InOwnFolder(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

bool ParseCueSheet(std::string_view text, CueDataTrack& track, std::string& problem) {
    // Clears what an earlier call left, end_sector above all. After a failure the track may be
    // partly filled.
    track = CueDataTrack();
    // A UTF-8 byte order mark would stick to the first word and hide its keyword.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    enum class Stage { BeforeTrack, InTrack, AfterTrack } stage = Stage::BeforeTrack;
    bool have_file = false, have_start = false;
    std::string type;
    auto fail = [&](std::string why) {
        problem = std::move(why);
        return false;
    };
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a last newline the rest is dropped whole; end + 1 would wrap to 0 there and the
        // loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Words does not split at a carriage return, so it would stay on the last word, as in
        // "BINARY\r".
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        const std::string keyword = UpperCase(words[0]);
        if (keyword == "FILE") {
            if (stage != Stage::BeforeTrack) break;  // the data track ends with its file
            if (words.size() < 2) return fail("the cue sheet's FILE names no file");
            if (!InOwnFolder(words[1])) {
                return fail("the cue sheet's FILE must name a file in its own folder: " + words[1]);
            }
            track.file = words[1];
            type = words.size() > 2 ? UpperCase(words[2]) : "";
            have_file = true;
        } else if (keyword == "TRACK") {
            // The second track's mode is not looked at, so it may be AUDIO; only its first INDEX
            // matters.
            if (stage == Stage::InTrack) {
                stage = Stage::AfterTrack;
                continue;
            }
            if (stage == Stage::AfterTrack) break;
            if (!have_file) return fail("the cue sheet names no file before its first track");
            const std::string mode = words.size() > 2 ? UpperCase(words[2]) : "";
            if (mode == "AUDIO") {
                return fail("the first track of the cue sheet is not a data track (AUDIO)");
            }
            if (mode == "MODE1/2048") {
                track.format = SectorFormat::Cooked;
            } else if (mode == "MODE1/2352" || mode == "MODE2/2352") {
                track.format = SectorFormat::Raw;
            } else {
                return fail("the cue sheet's first track has a mode that is not supported: " +
                            (words.size() > 2 ? words[2] : std::string("none")));
            }
            if (type != "BINARY") {
                return fail("the cue sheet's data file is not BINARY: " +
                            (type.empty() ? std::string("no type") : type));
            }
            stage = Stage::InTrack;
        } else if (keyword == "INDEX" && stage != Stage::BeforeTrack) {
            std::uint64_t frames = 0;
            // Every INDEX reached here must be well formed, even one whose position is not used,
            // such as INDEX 00 of the first track.
            if (words.size() < 3 || !ParsePosition(words[2], frames)) {
                return fail("the cue sheet has a malformed INDEX: " + std::string(line));
            }
            // Any index number will do: where the second track has an INDEX 00, the data ends
            // there and not at its INDEX 01.
            if (stage == Stage::AfterTrack) {
                track.end_sector = frames;
                break;
            }
            if (IsIndexOne(words[1])) {
                track.first_sector = frames;
                have_start = true;
            }
        }
    }
    if (stage == Stage::BeforeTrack) return fail("the cue sheet has no track");
    if (!have_start) return fail("the cue sheet gives no INDEX 01 for its first track");
    // Without an end_sector there is nothing to compare: no later track gave an INDEX in the same
    // file.
    if (track.end_sector && *track.end_sector < track.first_sector) {
        return fail("the cue sheet's second track starts before its first one");
    }
    return true;
}

}  // namespace platform
