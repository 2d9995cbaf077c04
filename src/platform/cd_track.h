// The data track of a CD image file as the 2,048-byte sectors that an ISO 9660 reader reads.
// A track of raw sectors (2,352 bytes each, as ripping tools save them in a .bin file) holds in
// each sector: 0 the sync pattern (00, ten FF, 00), 12 the header (minutes, seconds, frames in
// BCD, then the mode), and then for mode 1 the 2,048 data bytes at 16; for mode 2 a subheader
// of 4 bytes written twice (its byte 2 the submode: 20h set for form 2) and, in form 1, the
// 2,048 data bytes at 24. Error codes follow the data. Each sector read is checked: one that
// is not a mode 1 or mode 2 form 1 data sector fails the read (57), not the track.
#pragma once

#include <cstdint>

#include "platform/image_source.h"

namespace platform {

constexpr std::uint32_t RawSectorSize = 2352;
constexpr std::uint32_t CdSectorSize = 2048;

enum class SectorFormat {
    Cooked,  // 2,048-byte sectors as they are (an .iso)
    Raw,     // 2,352-byte raw sectors
};

// True when `file` starts with the sync pattern of a raw sector. 57 when it cannot be read.
Status StartsWithSync(ImageSource& file, bool& raw);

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
