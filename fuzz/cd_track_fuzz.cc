// Fuzzes the reading of raw sector images: the input is a .bin of 2,352-byte sectors. Each run
// reads one range of the track, chosen by the input's first bytes, and compares what the track
// gives with the data bytes picked out of the sectors here, independently; then the image in
// the track is opened and walked as an ISO 9660 image (see iso_walk.h).
#include <cstdint>
#include <vector>

#include "iso_walk.h"
#include "platform/cdimage/cd_track.h"

namespace {

using platform::CdSectorSize;
using platform::RawSectorSize;

bool HasSync(const std::uint8_t* sector) {
    for (int i = 0; i < 12; ++i) {
        if (sector[i] != (i == 0 || i == 11 ? 0x00 : 0xFF)) return false;
    }
    return true;
}

// The EDC of `length` bytes, bit by bit.
std::uint32_t Edc(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t edc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        edc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ (edc & 1 ? 0xD8018001u : 0);
    }
    return edc;
}

// The data byte at `offset` of the track in `raw`, or -1 when its sector holds no data or
// fails its EDC.
int DataByte(const std::uint8_t* raw, std::uint64_t offset) {
    const std::uint8_t* sector = raw + offset / CdSectorSize * RawSectorSize;
    if (!HasSync(sector)) return -1;
    std::size_t start = sector[15] == 1 ? 16 : sector[15] == 2 && !(sector[18] & 0x20) ? 24 : 0;
    if (start == 0) return -1;
    const std::size_t from = start == 16 ? 0 : 16, edc_at = start + CdSectorSize;
    const std::uint32_t stored = std::uint32_t(sector[edc_at]) | sector[edc_at + 1] << 8 |
                                 sector[edc_at + 2] << 16 | std::uint32_t(sector[edc_at + 3]) << 24;
    if (Edc(sector + from, edc_at - from) != stored) return -1;
    return sector[start + offset % CdSectorSize];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemoryImageSource file({data, size});
    bool raw = false;
    fuzzing::Check(platform::StartsWithSync(file, raw).ok());
    fuzzing::Check(raw == (size >= RawSectorSize && HasSync(data)));
    platform::CdTrackSource track(file, 0, size / RawSectorSize, platform::SectorFormat::Raw);
    fuzzing::Check(track.Size() == size / RawSectorSize * CdSectorSize);

    if (size >= 4 && track.Size() > 0) {
        const std::uint64_t offset =
            (std::uint64_t(data[4 % size]) << 8 | data[5 % size]) * 97 % track.Size();
        // Up to four sectors: enough to cross sector boundaries and runs of sectors.
        const std::size_t length = std::min<std::uint64_t>(
            (std::uint64_t(data[6 % size]) << 8 | data[7 % size]) % (4 * CdSectorSize),
            track.Size() - offset);
        std::vector<std::uint8_t> bytes(length);
        bool readable = true;
        for (std::size_t i = 0; i < length && readable; ++i) {
            readable = DataByte(data, offset + i) != -1;
        }
        const bool read = track.ReadAt(offset, bytes).ok();
        fuzzing::Check(read == readable);
        for (std::size_t i = 0; read && i < length; ++i) {
            fuzzing::Check(bytes[i] == DataByte(data, offset + i));
        }
    }
    fuzzing::WalkImage(track);
    return 0;
}
