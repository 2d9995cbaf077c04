// The media descriptor reader: the first session's track blocks, each read only where it lies
// inside the descriptor.
#include "platform/cdimage/alcohol_image.h"

#include <cstring>

#include "platform/base/little_endian.h"

namespace platform {
namespace {

// Follows offsets from the header to the first session, its track blocks, and a track's extra
// block and footer, testing that each block lies inside the bytes before reading it. The first
// data track settles the result, so later ones are not looked at. `track` is filled in along the
// way and is meaningful only when the status is ok.
constexpr std::size_t TrackBlockBytes = 80;

// The name at `offset` of `bytes`, ending at a zero (in UTF-16 when `wide`: only ASCII kept).
std::string NameAt(std::span<const std::uint8_t> bytes, std::uint64_t offset, bool wide) {
    std::string name;
    const std::size_t step = wide ? 2 : 1;
    // Stops at the end of the bytes or at 1,024 characters even without a closing zero. An offset
    // past the end gives an empty name, which InOwnFolder later refuses.
    for (std::uint64_t at = offset; at + step <= bytes.size() && name.size() < 1024; at += step) {
        const std::uint32_t c = wide ? GetLe<2>(bytes, at) : bytes[at];
        if (c == 0) break;
        name += c < 0x80 ? char(c) : '?';
    }
    return name;
}

}  // namespace

bool LooksLikeAlcoholDescriptor(std::span<const std::uint8_t> bytes) {
    // The size test must come first, as memcmp reads 16 bytes.
    return bytes.size() >= 16 && std::memcmp(bytes.data(), "MEDIA DESCRIPTOR", 16) == 0;
}

Status ParseAlcoholDescriptor(std::span<const std::uint8_t> bytes, std::string_view own_name,
                              DataTrackPlace& track) {
    track = DataTrackPlace();
    auto fail = [&](std::string why) {
        return UnusableImage("the media descriptor " + std::move(why));
    };
    // Subtracts instead of adding, so a huge offset cannot wrap: in 110 bytes, offset 100 with
    // length 24 fails because only 10 remain.
    auto fits = [&](std::uint64_t offset, std::uint64_t length) {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    };
    // The header fields read below end at byte 83, within the 92 required here.
    if (!LooksLikeAlcoholDescriptor(bytes) || !fits(0, 92)) return fail("is damaged (too short)");
    if (bytes[16] != 1) {
        return fail("is of version " + std::to_string(bytes[16]) +
                    ", which zapok cannot read: convert the image to an .iso, or to a .bin "
                    "with a .cue");
    }
    if (GetLe<2>(bytes, 20) == 0) return fail("has no session");
    const std::uint64_t session = GetLe<4>(bytes, 80);
    if (!fits(session, 24)) return fail("is damaged: its session block lies outside it");
    const std::uint64_t blocks = bytes[session + 10];
    const std::uint64_t first = GetLe<4>(bytes, session + 20);
    // The count is one byte, so the product is at most 255 × 80 = 20,400. With no blocks the loop
    // is skipped and the result is "has no track".
    if (!fits(first, blocks * TrackBlockBytes)) {
        return fail("is damaged: its track blocks lie outside it");
    }
    bool any_track = false;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::span<const std::uint8_t> block =
            bytes.subspan(first + i * TrackBlockBytes, TrackBlockBytes);
        if (block[4] < 1 || block[4] > 99) continue;  // a lead-in entry
        // Set for audio tracks too, to tell a disc with only audio from one with no track at all.
        any_track = true;
        const std::uint8_t mode = block[0] & 0x0F;
        if (mode == 9) continue;
        if (mode == 13) {
            return fail("has a data track of form 2 sectors only: give an image of a CD-ROM");
        }
        // The sector size alone picks the format; the mode has only ruled out audio and form 2.
        switch (GetLe<2>(block, 16)) {
            case CdSectorSize:
                track.format = SectorFormat::Cooked;
                break;
            case Mode2SectorSize:
                track.format = SectorFormat::Mode2;
                break;
            case RawSectorSize:
                track.format = SectorFormat::Raw;
                break;
            case SubchannelSectorSize:
                track.format = SectorFormat::RawSubchannel;
                break;
            default:
                return fail("gives its data track a sector size that is not supported: " +
                            std::to_string(GetLe<2>(block, 16)));
        }
        // Not compared with the data file, which is not open here. OpenTrack does that and refuses
        // a track that starts at or past the file's end.
        track.offset = GetLe<8>(block, 40);
        const std::uint64_t extra = GetLe<4>(block, 12);
        // Without an extra block `sectors` stays empty, meaning as many as the file holds.
        if (extra != 0) {
            if (!fits(extra, 8)) return fail("is damaged: an extra block lies outside it");
            track.sectors = GetLe<4>(bytes, extra + 4);
        }
        // The image's name: the descriptor's own with the extension of "*.mdf", or a name of
        // its own in the same folder.
        std::string name = "*.mdf";
        const std::uint64_t footer = GetLe<4>(block, 52);
        if (footer != 0) {
            if (!fits(footer, 16)) return fail("is damaged: its footer lies outside it");
            name = NameAt(bytes, GetLe<4>(bytes, footer), GetLe<4>(bytes, footer + 4) != 0);
        }
        // For "disc.mds", "*.mdf" leaves ".mdf" after the star and becomes "disc.mdf". A bare "*."
        // has no extension to take and stays as it is.
        if (name.starts_with("*.") && name.size() > 2) {
            name = WithExtension(own_name, name.substr(1));
        }
        // Comes after the substitution, so it judges the final name, whichever way it was made.
        if (!InOwnFolder(name)) return fail("must name an image in its own folder: " + name);
        track.file = name;
        return Status::Ok();
    }
    if (!any_track) return fail("has no track");
    return fail("has only audio tracks (an audio CD): give the image of a data CD");
}

}  // namespace platform
