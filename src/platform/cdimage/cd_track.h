// The data track of a CD image file as the 2,048-byte sectors that an ISO 9660 reader reads.
// A track of raw sectors (2,352 bytes each, as ripping tools save them in a .bin file) holds in
// each sector: 0 the sync pattern (00, ten FF, 00), 12 the header (minutes, seconds, frames in
// BCD, then the mode), and then for mode 1 the 2,048 data bytes at 16 and their EDC at 2,064
// (a 32-bit CRC, low byte first, of bytes 0 to 2,063); for mode 2 a subheader of 4 bytes
// written twice (its byte 2 the submode: 20h set for form 2) and, in form 1, the 2,048 data
// bytes at 24 and their EDC at 2,072 (of bytes 16 to 2,071). Error correction codes follow.
// Some tools save a raw sector with the 96 bytes of its subchannel after it (2,448 bytes), or a
// mode 2 sector without its sync and header (2,336 bytes: the subheader at 0, the data at 8).
// Each sector read is checked: one that is not a mode 1 or mode 2 form 1 data sector, or whose
// EDC does not match its bytes, fails the read (72, a damaged medium), not the track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/cdimage/image_source.h"

namespace platform {

constexpr std::uint32_t RawSectorSize = 2352;
constexpr std::uint32_t CdSectorSize = 2048;
constexpr std::uint32_t SubchannelSectorSize = 2448;
constexpr std::uint32_t Mode2SectorSize = 2336;

enum class SectorFormat {
    Cooked,         // 2,048-byte sectors as they are (an .iso)
    Raw,            // 2,352-byte raw sectors
    RawSubchannel,  // 2,448 bytes: a raw sector and its subchannel
    Mode2,          // 2,336 bytes: a mode 2 sector without sync and header
};

// The bytes that one sector of `format` takes in its file.
std::uint32_t SectorBytes(SectorFormat format);

// The EDC of `bytes`: the CRC that CD sectors carry (polynomial 8001801Bh, reflected, from 0).
std::uint32_t CdEdc(std::span<const std::uint8_t> bytes);

// True when `file` starts with the sync pattern of a raw sector. 57 when it cannot be read.
Status StartsWithSync(ImageSource& file, bool& raw);

// The sectors of the pregap that some rippers save before a data track without a cue sheet.
constexpr std::uint64_t PregapSectors = 150;

// The data track that a file of sectors alone holds, told by its content: the format of its
// sectors and the byte `start` of its first one. The track is the one whose sector 16 holds an
// ISO 9660 volume descriptor, at the file's start or past a pregap of PregapSectors sectors
// (raw ones or zeros); without one, from the file's start, raw sectors told by the sync pattern
// (2,448 bytes apart when the next sync pattern is found there), else 2,048-byte sectors;
// `descriptor` says whether one was found. 57 when the file cannot be read.
Status DetectDataTrack(ImageSource& file, SectorFormat& format, std::uint64_t& start,
                       bool& descriptor);

// The disc address of the first sector of a track of raw sectors that starts at byte `start` of
// `file`, from the minutes, seconds and frames of its header (00:02:00 is the disc's sector 0);
// nothing for a track of other sectors, a sector without the sync pattern or a header that is
// no address.
std::optional<std::uint64_t> HeaderAddress(ImageSource& file, std::uint64_t start,
                                           SectorFormat format);

class CdTrackSource : public ImageSource {
  public:
    // The `sectors` sectors of `format` from byte `start` of `file`.
    // REQUIRES: they lie inside `file`, which outlives the source.
    CdTrackSource(ImageSource& file, std::uint64_t start, std::uint64_t sectors,
                  SectorFormat format)
        : file_(file), start_(start), sectors_(sectors), format_(format) {}

    std::uint64_t Size() const override { return sectors_ * CdSectorSize; }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

  private:
    ImageSource& file_;
    std::uint64_t start_;
    std::uint64_t sectors_;
    SectorFormat format_;
};

}  // namespace platform
