// The Nero image reader: the footer, the chunk list walked up to "END!" (each chunk checked to
// lie before the footer, at most MaxChunks of them), and the first track list in it.
#include "platform/cdimage/nero_image.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Finds where the first data track of a Nero image lies, as a byte offset, a sector count and a
// sector format. Both entry points begin with Footer(), which yields the offsets of the chunk list
// and of the footer; HasNeroFooter() stops there, while ParseNeroImage() walks the chunks between
// the two and loads only the bodies that list tracks. GetBe() decodes the numbers, and ModeOf()
// supplies the sector size by which the track's byte range is divided. The functions share no
// state, so each call reads the footer again.
constexpr int MaxChunks = 1024;
// A chunk's length field has 4 bytes and can claim almost 4 GiB; this bounds the buffer allocated
// for a track list.
constexpr std::uint64_t MaxTrackListBytes = 1 << 20;

// Does no bounds check: the caller must know that at + width lies within `bytes`, and a width
// above 8 would lose the high bytes. The bytes 00 00 08 00 give 2048.
std::uint64_t GetBe(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// Where the chunk list starts and the footer begins; false when the file has no footer.
bool Footer(ImageSource& file, std::uint64_t& list, std::uint64_t& footer, Status& read) {
    // False with `read` ok means that there is no usable footer; a failed read also gives false
    // but leaves its error here, so callers can tell the two apart.
    read = Status::Ok();
    const std::uint64_t size = file.Size();
    if (size < 12) return false;
    std::array<std::uint8_t, 12> tail;
    read = file.ReadAt(size - tail.size(), tail);
    if (!read.ok()) return false;
    if (std::memcmp(tail.data(), "NER5", 4) == 0) {
        list = GetBe(tail, 4, 8);
        footer = size - 12;
    } else if (std::memcmp(tail.data() + 4, "NERO", 4) == 0) {
        list = GetBe(tail, 8, 4);
        footer = size - 8;
    } else {
        return false;
    }
    // The chunk walk computes footer - pos unsigned, so a list at or past the footer has to be
    // refused here.
    return list < footer;
}

struct NeroMode {
    std::uint32_t bytes;
    bool audio;
    SectorFormat format;
};

// The mode codes, or false for one that is not known.
bool ModeOf(std::uint64_t code, NeroMode& mode) {
    switch (code) {
        case 0x00:
        case 0x02:
            mode = {CdSectorSize, false, SectorFormat::Cooked};
            return true;
        case 0x03:
            mode = {Mode2SectorSize, false, SectorFormat::Mode2};
            return true;
        case 0x05:
        case 0x06:
            mode = {RawSectorSize, false, SectorFormat::Raw};
            return true;
        case 0x07:
            mode = {RawSectorSize, true, SectorFormat::Raw};
            return true;
        case 0x0F:
        case 0x11:
            mode = {SubchannelSectorSize, false, SectorFormat::RawSubchannel};
            return true;
        case 0x10:
            mode = {SubchannelSectorSize, true, SectorFormat::RawSubchannel};
            return true;
        default:
            return false;
    }
}

}  // namespace

Status HasNeroFooter(ImageSource& file, bool& nero) {
    std::uint64_t list = 0, footer = 0;
    Status read;
    nero = Footer(file, list, footer, read);
    return read;
}

Status ParseNeroImage(ImageSource& file, DataTrackPlace& track) {
    track = DataTrackPlace();
    auto fail = [&](std::string why) { return UnusableImage("the Nero image " + std::move(why)); };
    std::uint64_t pos = 0, footer = 0;
    Status read;
    if (!Footer(file, pos, footer, read)) {
        return fail(read.ok() ? "has no footer" : "cannot be read: " + read.detail());
    }
    std::vector<std::uint8_t> body;
    // The list may also end without "END!", when fewer than the 8 bytes of a chunk's head remain.
    // `pos` cannot pass `footer`, because each length is checked against what is left before it is
    // added.
    for (int chunks = 0; chunks < MaxChunks && footer - pos >= 8; ++chunks) {
        std::array<std::uint8_t, 8> head;
        if (Status r = file.ReadAt(pos, head); !r.ok())
            return fail("cannot be read: " + r.detail());
        const std::string name(reinterpret_cast<const char*>(head.data()), 4);
        const std::uint64_t length = GetBe(head, 4, 4);
        if (name == "END!") break;
        if (length > footer - pos - 8)
            return fail("is damaged: its " + name + " chunk runs past its end");
        const bool dao = name == "DAOI" || name == "DAOX";
        const bool tao = name == "ETNF" || name == "ETN2";
        if (!dao && !tao) {
            pos += 8 + length;
            continue;
        }
        if (length > MaxTrackListBytes)
            return fail("is damaged: its " + name + " chunk is too large");
        body.resize(length);
        if (Status r = file.ReadAt(pos + 8, body); !r.ok())
            return fail("cannot be read: " + r.detail());

        const std::size_t wide = name == "DAOX" || name == "ETN2" ? 8 : 4;
        const std::size_t header = dao ? 22 : 0;
        // One track's entry takes 18 + 3 * 4 = 30 bytes in DAOI, 42 in DAOX, 2 * 4 + 12 = 20 in
        // ETNF and 28 in ETN2.
        const std::size_t entry = dao ? 18 + 3 * wide : 2 * wide + 12;
        if (body.size() < header) return fail("is damaged: its " + name + " chunk is too short");
        for (std::size_t at = header; at + entry <= body.size(); at += entry) {
            NeroMode mode;
            const std::uint64_t code = dao ? body[at + 14] : GetBe(body, at + 2 * wide, 4);
            if (!ModeOf(code, mode)) {
                return fail("has a track of a mode that is not supported (" + std::to_string(code) +
                            ")");
            }
            if (mode.audio) continue;
            std::uint64_t start = 0, end = 0;
            if (dao) {
                if (GetBe(body, at + 12, 2) != mode.bytes) {
                    return fail("is damaged: its data track's sector size does not fit its mode");
                }
                // The data begins at index 1, which leaves the pregap out. In mode 0, an index 1
                // at 307,200 and an end at 2,355,200 give 2,048,000 / 2,048 = 1,000 sectors.
                start = GetBe(body, at + 18 + wide, wide);
                end = GetBe(body, at + 18 + 2 * wide, wide);
            } else {
                start = GetBe(body, at, wide);
                const std::uint64_t size = GetBe(body, at + wide, wide);
                // Comparing `size` first keeps footer - size from wrapping, and start + size is
                // not formed until it is known to fit: 8-byte fields could overflow it.
                if (size > footer || start > footer - size) {
                    return fail("is damaged: its data track lies outside it");
                }
                end = start + size;
            }
            if (start > end || end > footer)
                return fail("is damaged: its data track lies outside it");
            track.format = mode.format;
            track.offset = start;
            track.sectors = (end - start) / mode.bytes;
            return Status::Ok();
        }
        // A list that holds nothing after its header does not end the search; the walk goes on to
        // the next chunk.
        if (body.size() > header) {
            return fail("has only audio tracks (an audio CD): give the image of a data CD");
        }
        pos += 8 + length;
    }
    return fail("holds no list of its tracks (DAOI, DAOX, ETNF or ETN2)");
}

}  // namespace platform
