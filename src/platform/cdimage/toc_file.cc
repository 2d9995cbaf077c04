// The table of contents reader: the text split into words (strings in quotes with backslash
// escapes, braces on their own, comments dropped), the TRACK statements in turn up to the
// first data track, and of that track its first file part.
#include "platform/cdimage/toc_file.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace {

// Turns a table of contents into the place of its first data track: the file, the byte offset, the
// format and, if given, the number of sectors. TocWords() makes a flat list of words, in which
// `quoted` keeps a string such as "TRACK" from being taken for a statement or a brace.
// TocParser::ParseAll() then walks that list with the shared index `i`, and the statement methods
// look ahead from it and collect the data track's parts and its start. Place() needs both
// complete, so ParseTocFile() calls it last, and only when a data track was found.
struct Word {
    std::string text;
    bool quoted = false;
};

std::vector<Word> TocWords(std::string_view text) {
    std::vector<Word> words;
    std::size_t pos = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (pos < text.size()) {
        const char c = text[pos];
        if (blank(c)) {
            ++pos;
        } else if (text.substr(pos, 2) == "//") {
            // `pos` stays on the newline, which the next round skips as a blank; a comment on the
            // last line ends the whole scan.
            pos = text.find('\n', pos);
            if (pos == std::string_view::npos) break;
        } else if (c == '"') {
            Word word{"", true};
            for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
                // The character after a backslash is taken literally, so \" does not end the
                // string. A backslash that is the very last character of the text has nothing to
                // escape and is kept.
                if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
                word.text += text[pos];
            }
            // Steps over the closing quote. For a string that is never closed this leaves `pos`
            // one past the size, which the loop's condition tolerates.
            ++pos;
            words.push_back(std::move(word));
        } else if (c == '{' || c == '}') {
            words.push_back({std::string(1, c), false});
            ++pos;
        } else {
            std::size_t end = pos;
            // Quotes and braces end a word even without a blank before them, so FILE"a.bin" gives
            // two words.
            while (end < text.size() && !blank(text[end]) && text[end] != '{' && text[end] != '}' &&
                   text[end] != '"') {
                ++end;
            }
            words.push_back({std::string(text.substr(pos, end - pos)), false});
            pos = end;
        }
    }
    return words;
}

// The flag tells whether a track of the mode can be the data track. MODE0 has it false, so such a
// track is passed over just as an audio track is.
constexpr NamedTrackMode Modes[] = {
    {"AUDIO", RawSectorSize, false, SectorFormat::Raw},
    {"MODE0", Mode2SectorSize, false, SectorFormat::Mode2},
    {"MODE1", CdSectorSize, true, SectorFormat::Cooked},
    {"MODE1_RAW", RawSectorSize, true, SectorFormat::Raw},
    {"MODE2", Mode2SectorSize, true, SectorFormat::Mode2},
    {"MODE2_FORM1", CdSectorSize, true, SectorFormat::Cooked},
    {"MODE2_FORM_MIX", Mode2SectorSize, true, SectorFormat::Mode2},
    {"MODE2_RAW", RawSectorSize, true, SectorFormat::Raw},
};

// The limit of 12 digits keeps std::stoull from throwing on a number out of range.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 12 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// A length or start: "MM:SS:FF" in frames, or a number (of audio samples: 588 a frame).
bool ParseLength(const Word& word, std::uint64_t& frames, std::uint64_t& samples) {
    // Both results are cleared on each call and at most one is then set, so callers can add frames
    // + samples / 588 without knowing which form the word had. The number 1176 gives 2 frames; a
    // remainder below 588 is dropped.
    frames = samples = 0;
    if (word.quoted) return false;
    if (IsNumber(word.text)) {
        samples = std::stoull(word.text);
        return true;
    }
    return ParseMsf(word.text, frames);
}

// ParseAll() relies on this list to get past arguments: the statement methods do not advance `i`
// over them, and words that are not listed here are simply skipped. A new statement must therefore
// be added here as well as in Statement().
bool IsStatement(const std::string& word) {
    static const char* const Statements[] = {"TRACK",
                                             "FILE",
                                             "AUDIOFILE",
                                             "DATAFILE",
                                             "ZERO",
                                             "SILENCE",
                                             "START",
                                             "PREGAP",
                                             "INDEX",
                                             "ISRC",
                                             "COPY",
                                             "NO",
                                             "PRE_EMPHASIS",
                                             "CD_TEXT",
                                             "FIFO",
                                             "CATALOG",
                                             "CD_DA",
                                             "CD_ROM",
                                             "CD_ROM_XA",
                                             "CD_I",
                                             "TWO_CHANNEL_AUDIO",
                                             "FOUR_CHANNEL_AUDIO"};
    for (const char* s : Statements) {
        if (word == s) return true;
    }
    return false;
}

Status Fail(std::string why) { return UnusableImage("the table of contents " + std::move(why)); }

// The statements of a table of contents in turn, up to the end of its data track's parts.
struct TocParser {
    explicit TocParser(const std::vector<Word>& words) : words(words) {}

    const std::vector<Word>& words;
    std::size_t i = 0;                     // the statement's word
    bool done = false;                     // nothing after the statement is read
    const NamedTrackMode* data = nullptr;  // the data track, once its TRACK statement is read
    bool any_track = false, subchannel = false;
    // The data track's parts in turn: its pregap ends at START (frames from the track's start).
    struct Part {
        std::uint64_t frames = 0;  // where it begins in the track
        std::optional<std::uint64_t> length;
        std::string file;  // empty: zeros in no file
        std::uint64_t offset = 0;
    };
    std::vector<Part> parts;
    std::uint64_t position = 0;  // frames of the track given so far
    std::optional<std::uint64_t> start;

    Status ParseAll() {
        for (; i < words.size() && !done; ++i) {
            const Word& word = words[i];
            if (word.text == "{" && !word.quoted) {
                SkipBlock();
                continue;
            }
            if (word.quoted || !IsStatement(word.text)) continue;
            Status read = Statement(word.text);
            if (!read.ok()) return read;
        }
        return Status::Ok();
    }

    // A CD_TEXT block: skipped to its closing brace.
    void SkipBlock() {
        // Starts with `i` on the opening brace and leaves it on the matching closing one, which
        // ParseAll() then steps past. Nested blocks are counted, quoted braces are not, and a
        // block that is never closed uses up the remaining words.
        int depth = 1;
        while (depth > 0 && ++i < words.size()) {
            if (!words[i].quoted && words[i].text == "{") ++depth;
            if (!words[i].quoted && words[i].text == "}") --depth;
        }
    }

    Status Statement(const std::string& name) {
        if (name == "TRACK") return Track();
        // Parts of tracks before the data track are ignored. This test also guarantees the methods
        // below a non-null `data`, which SectorBytes() dereferences.
        if (!data) return Status::Ok();
        if (name == "ZERO" || name == "SILENCE") return Zero(name);
        if (name == "PREGAP") return Pregap();
        if (name == "START") {
            Start();
            return Status::Ok();
        }
        if (name == "DATAFILE" || name == "FILE" || name == "AUDIOFILE") return File(name);
        return Status::Ok();
    }

    // A raw sector with subchannel data takes 2352 + 96 = 2448 bytes in the file.
    std::uint64_t SectorBytes() const { return data->bytes + (subchannel ? 96 : 0); }

    Status Track() {
        // Must come before the mode is read: a later track would otherwise overwrite `subchannel`,
        // or fail the file for a mode that does not matter.
        if (data) {
            done = true;  // the data track ends
            return Status::Ok();
        }
        any_track = true;
        const std::string mode = i + 1 < words.size() ? words[i + 1].text : "";
        const NamedTrackMode* known = FindTrackMode(Modes, mode);
        if (mode == "MODE2_FORM2") {
            return Fail(
                "has a data track of form 2 sectors only (MODE2_FORM2): give an "
                "image of a CD-ROM");
        }
        if (!known) return Fail("has a track of a mode that is not supported: " + mode);
        subchannel = i + 2 < words.size() && !words[i + 2].quoted &&
                     (words[i + 2].text == "RW" || words[i + 2].text == "RW_RAW");
        if (known->data) {
            if (subchannel && known->format != SectorFormat::Raw) {
                return Fail("has a data track of " + mode +
                            " with subchannel data, which is not supported: give a raw "
                            "image (MODE1_RAW or MODE2_RAW)");
            }
            data = known;
        }
        return Status::Ok();
    }

    // ZERO [mode [subchannel mode]] length
    Status Zero(const std::string& name) {
        std::size_t at = i + 1;
        // Skips the optional modes to reach the length. ZERO MODE1 00:02:00 adds a part of 2 * 75
        // = 150 frames without a file.
        while (at < words.size() && !words[at].quoted &&
               (words[at].text.starts_with("MODE") || words[at].text == "AUDIO" ||
                words[at].text == "RW" || words[at].text == "RW_RAW")) {
            ++at;
        }
        std::uint64_t frames = 0, samples = 0;
        if (at >= words.size() || !ParseLength(words[at], frames, samples)) {
            return Fail("has a malformed " + name);
        }
        frames += samples / 588;
        parts.push_back({position, frames, "", 0});
        position += frames;
        return Status::Ok();
    }

    Status Pregap() {
        std::uint64_t frames = 0, samples = 0;
        if (i + 1 >= words.size() || !ParseLength(words[i + 1], frames, samples)) {
            return Fail("has a malformed PREGAP");
        }
        frames += samples / 588;
        parts.push_back({position, frames, "", 0});
        position += frames;
        // Acts like a ZERO followed by a START: the data begins right after the silent frames just
        // added.
        start = position;
        return Status::Ok();
    }

    void Start() {
        std::uint64_t frames = 0, samples = 0;
        // A START without a readable length means the position reached so far: after ZERO 00:02:00
        // it is 150.
        start = i + 1 < words.size() && ParseLength(words[i + 1], frames, samples)
                    ? frames + samples / 588
                    : position;
    }

    Status File(const std::string& name) {
        if (i + 1 >= words.size() || !words[i + 1].quoted) {
            return Fail("has a " + name + " that names no file");
        }
        const std::string& file = words[i + 1].text;
        if (!InOwnFolder(file)) return Fail("must name a file in its own folder: " + file);
        std::size_t at = i + 2;
        Part part{position, std::nullopt, file, 0};
        if (at < words.size() && !words[at].quoted && words[at].text.starts_with("#")) {
            if (!IsNumber(words[at].text.substr(1))) {
                return Fail("has a malformed offset: " + words[at].text);
            }
            part.offset = std::stoull(words[at].text.substr(1));
            ++at;
        }
        std::uint64_t frames = 0, samples = 0;
        if (name != "DATAFILE") {
            // FILE "name" [#offset] start [length]: the start in the file.
            if (at >= words.size() || !ParseLength(words[at], frames, samples)) {
                return Fail("has a FILE without its start");
            }
            // The start is relative to the #offset. It is scaled by the track's sector size when
            // given in frames, or by 4 bytes, one 16-bit stereo sample, when given as a number.
            part.offset += frames * SectorBytes() + samples * 4;
            ++at;
        }
        // The length is optional and the next word may already be another statement, so only a
        // word with a colon is taken as one.
        if (at < words.size() && !words[at].quoted &&
            words[at].text.find(':') != std::string::npos) {
            if (!ParseLength(words[at], frames, samples)) {
                return Fail("has a malformed length: " + words[at].text);
            }
            part.length = frames;
        }
        parts.push_back(part);
        // A part without a length runs to the end of its file: nothing follows it.
        if (!part.length) {
            done = true;
            return Status::Ok();
        }
        position += *part.length;
        return Status::Ok();
    }

    // The file part in which the track's data begins, after its pregap.
    Status Place(DataTrackPlace& track) const {
        const std::uint64_t begin = start.value_or(0);
        const std::uint64_t bytes = SectorBytes();
        for (const Part& part : parts) {
            // Passes over silence and parts that end at or before the start. For a part with a
            // length that gets through, the length exceeds `skip`, so the subtraction below cannot
            // wrap.
            if (part.file.empty() || (part.length && part.frames + *part.length <= begin)) continue;
            const std::uint64_t skip = begin > part.frames ? begin - part.frames : 0;
            track.file = part.file;
            track.format = subchannel ? SectorFormat::RawSubchannel : data->format;
            // With MODE1_RAW, a 45,000-frame part at position 0 and a START of 00:02:00, `skip` is
            // 150: the data begins 150 * 2352 = 352,800 bytes further on and has 44,850 sectors.
            track.offset = part.offset + skip * bytes;
            if (part.length) track.sectors = *part.length - skip;
            return Status::Ok();
        }
        return Fail("gives no file for its data track");
    }
};

}  // namespace

bool LooksLikeTocFile(std::string_view text) {
    // Only the first word decides, so splitting the first 4096 characters is enough; blanks and
    // comments before it are dropped by TocWords(). If they fill all of that, the answer is no.
    std::vector<Word> words = TocWords(text.substr(0, 4096));
    if (words.empty() || words[0].quoted) return false;
    const std::string& first = words[0].text;
    return first == "CD_DA" || first == "CD_ROM" || first == "CD_ROM_XA" || first == "CD_I" ||
           first == "CATALOG" || first == "CD_TEXT" || first == "TRACK";
}

Status ParseTocFile(std::string_view text, DataTrackPlace& track) {
    track = DataTrackPlace();
    const std::vector<Word> words = TocWords(text);
    // The parser holds a reference to `words`, which must stay alive and unchanged until Place()
    // has returned.
    TocParser parser(words);
    if (Status read = parser.ParseAll(); !read.ok()) return read;
    if (!parser.data) {
        if (!parser.any_track) return Fail("has no track");
        return Fail("has only audio tracks (an audio CD): give the image of a data CD");
    }
    return parser.Place(track);
}

}  // namespace platform
