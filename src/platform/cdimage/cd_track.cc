// Reading a data track: sectors are read a run at a time, checked, and their data bytes picked
// out.
#include "platform/cdimage/cd_track.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/little_endian.h"

namespace platform {
namespace {

// Finds how the sectors of a track are laid out in a host file and serves their data as one
// continuous stream of 2,048-byte sectors. Detection probes the places where each layout would put
// a volume descriptor and yields a format and a start byte, the same two values that HeaderAddress
// and CdTrackSource take. In a read, every sector that is not cooked goes through DataOffset,
// which both checks it and finds its data, so none of its bytes are copied before its EDC has
// matched. Detection checks no EDC, so damage shows only on reading. Nothing is cached between
// reads.
constexpr std::array<std::uint8_t, 12> Sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint64_t SectorsPerRun = 32;
// The frames of a disc before its sector 0: a header of 00:02:00 is sector 0.
constexpr std::uint64_t TrackPregapFrames = 150;

// Entry i is the effect of eight single-bit CRC steps on the byte i, worked out at compile time so
// that CdEdc can take a whole byte per step. D8018001h is the polynomial 8001801Bh with its bits
// reversed, which is why the shifts go right.
constexpr std::array<std::uint32_t, 256> EdcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t edc = i;
        for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ (edc & 1 ? 0xD8018001u : 0);
        table[i] = edc;
    }
    return table;
}();

// Where the data bytes of the sector `bytes` of `format` start; 57 when it holds none or its
// EDC does not match.
Status DataOffset(std::span<const std::uint8_t> bytes, SectorFormat format, std::uint64_t sector,
                  std::size_t& at) {
    auto damaged = [&](const std::string& what) {
        return Status::Error(DiskMediaError, "damaged CD image: sector " + std::to_string(sector) +
                                                 " of the track " + what);
    };
    // The checked bytes and where their EDC is stored.
    std::size_t checked_from = 0, edc_at = 0;
    if (format == SectorFormat::Mode2) {
        // Byte 2 is the submode here because this format begins at the subheader; in a raw sector
        // the same byte is at 18. Form 2 is refused before the EDC check, as its data is not laid
        // out as the offsets below assume.
        if (bytes[2] & 0x20) return damaged("is a form 2 sector");
        at = 8;
        edc_at = 2056;
    } else {
        if (!std::equal(Sync.begin(), Sync.end(), bytes.begin())) {
            return damaged("has no sync pattern");
        }
        switch (bytes[15]) {
            case 1:
                at = 16;
                edc_at = 2064;
                break;
            case 2:
                if (bytes[18] & 0x20) return damaged("is a form 2 sector");
                at = 24;
                // The mode 2 EDC leaves out sync and header: it covers 2,072 - 16 = 2,056 bytes,
                // the 8 of the subheader and the 2,048 of data. For mode 1 the start stays 0, so
                // sync and header are covered.
                checked_from = 16;
                edc_at = 2072;
                break;
            default:
                return damaged("is not a data sector (mode " + std::to_string(bytes[15]) + ")");
        }
    }
    if (CdEdc(bytes.subspan(checked_from, edc_at - checked_from)) != GetLe<4>(bytes, edc_at)) {
        return damaged("fails its error check (EDC)");
    }
    return Status::Ok();
}

// The return value tells only whether the reading worked: an offset with fewer than 12 bytes left
// in the file gives true with `found` false. The size is compared before the subtraction, which
// would otherwise wrap.
bool SyncAt(ImageSource& file, std::uint64_t offset, bool& found) {
    found = false;
    if (offset > file.Size() || file.Size() - offset < Sync.size()) return true;
    std::array<std::uint8_t, Sync.size()> bytes;
    if (!file.ReadAt(offset, bytes).ok()) return false;
    found = bytes == Sync;
    return true;
}

}  // namespace

std::uint32_t SectorBytes(SectorFormat format) {
    switch (format) {
        case SectorFormat::Cooked:
            return CdSectorSize;
        case SectorFormat::Raw:
            return RawSectorSize;
        case SectorFormat::RawSubchannel:
            return SubchannelSectorSize;
        case SectorFormat::Mode2:
            return Mode2SectorSize;
    }
    return CdSectorSize;
}

std::uint32_t CdEdc(std::span<const std::uint8_t> bytes) {
    std::uint32_t edc = 0;
    for (std::uint8_t byte : bytes) edc = (edc >> 8) ^ EdcTable[(edc ^ byte) & 0xFF];
    return edc;
}

Status StartsWithSync(ImageSource& file, bool& raw) {
    raw = false;
    if (file.Size() < RawSectorSize) return Status::Ok();
    std::array<std::uint8_t, Sync.size()> start;
    if (Status read = file.ReadAt(0, start); !read.ok()) return read;
    raw = start == Sync;
    return Status::Ok();
}

Status DetectDataTrack(ImageSource& file, SectorFormat& format, std::uint64_t& start,
                       bool& descriptor) {
    const Status unreadable = Status::Error(DeviceIoError, "cannot read the CD image");
    format = SectorFormat::Cooked;
    start = 0;
    descriptor = false;
    // A volume descriptor ("CD001" at byte 1 of its data) in sector 16 of a track of `kind`
    // from byte `from`: in a raw sector behind the sync pattern and a header of mode 1 or 2.
    auto descriptor_in = [&](SectorFormat kind, std::uint64_t from, bool& found) {
        found = false;
        const std::uint64_t sector = from + 16 * SectorBytes(kind);
        // 30 bytes reach just far enough for the deepest case: data at 24, one type byte, then the
        // five of "CD001".
        std::array<std::uint8_t, 30> bytes;
        if (sector > file.Size() || file.Size() - sector < bytes.size()) return true;
        if (!file.ReadAt(sector, bytes).ok()) return false;
        std::size_t data = 0;
        if (kind == SectorFormat::Cooked) {
            data = 0;
        } else if (kind == SectorFormat::Mode2) {
            data = 8;
        } else if (std::equal(Sync.begin(), Sync.end(), bytes.begin()) &&
                   (bytes[15] == 1 || bytes[15] == 2)) {
            data = bytes[15] == 1 ? 16 : 24;
        } else {
            return true;
        }
        found = std::memcmp(bytes.data() + data + 1, "CD001", 5) == 0;
        return true;
    };
    // All formats are tried at the file's start before any is tried behind a pregap. For raw
    // sectors the descriptor is looked for at 16 * 2,352 = 37,632 first, and later at 166 * 2,352
    // = 390,432.
    for (const std::uint64_t pregap : {std::uint64_t(0), PregapSectors}) {
        for (const SectorFormat kind : {SectorFormat::Cooked, SectorFormat::Raw,
                                        SectorFormat::RawSubchannel, SectorFormat::Mode2}) {
            bool found = false;
            if (!descriptor_in(kind, pregap * SectorBytes(kind), found)) return unreadable;
            if (found) {
                format = kind;
                start = pregap * SectorBytes(kind);
                descriptor = true;
                return Status::Ok();
            }
        }
    }
    // No volume descriptor: the track is read from the start, so that what fails says why.
    bool sync = false;
    if (!SyncAt(file, 0, sync)) return unreadable;
    if (sync) {
        bool at_2352 = false, at_2448 = false;
        if (!SyncAt(file, RawSectorSize, at_2352) || !SyncAt(file, SubchannelSectorSize, at_2448)) {
            return unreadable;
        }
        // A sync pattern 2,352 bytes on wins over one at 2,448. With neither, as in a file of a
        // single sector, the format is Raw.
        format = at_2448 && !at_2352 ? SectorFormat::RawSubchannel : SectorFormat::Raw;
    }
    return Status::Ok();
}

std::optional<std::uint64_t> HeaderAddress(ImageSource& file, std::uint64_t start,
                                           SectorFormat format) {
    if (format != SectorFormat::Raw && format != SectorFormat::RawSubchannel) return std::nullopt;
    std::array<std::uint8_t, 16> head;
    if (start > file.Size() || file.Size() - start < head.size() ||
        !file.ReadAt(start, head).ok() || !std::equal(Sync.begin(), Sync.end(), head.begin())) {
        return std::nullopt;
    }
    std::uint64_t frames = 0;
    const std::uint64_t limits[] = {100, 60, 75};
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t bcd = head[12 + i];
        const std::uint64_t value = (bcd >> 4) * 10 + (bcd & 0x0F);
        if ((bcd >> 4) > 9 || (bcd & 0x0F) > 9 || value >= limits[i]) return std::nullopt;
        // Each limit is also the factor that makes room for its unit: 00:02:16 gives 0, then 2,
        // then 2 * 75 + 16 = 166 frames, which is sector 16 once the 150 are taken off.
        frames = frames * (i == 0 ? 1 : limits[i]) + value;
    }
    // An address before sector 0 has no unsigned value; the subtraction would wrap.
    if (frames < TrackPregapFrames) return std::nullopt;
    return frames - TrackPregapFrames;
}

Status CdTrackSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Written as a subtraction so that a huge offset plus the length cannot overflow. An empty
    // buffer passes, and the loop below then never runs.
    if (offset > Size() || buffer.size() > Size() - offset) {
        return Status::Error(DeviceIoError, "read past the end of the track");
    }
    if (format_ == SectorFormat::Cooked) return file_.ReadAt(start_ + offset, buffer);
    const std::uint64_t stride = SectorBytes(format_);
    std::vector<std::uint8_t> run;
    for (std::size_t done = 0; done < buffer.size();) {
        const std::uint64_t first = (offset + done) / CdSectorSize;
        const std::uint64_t last = (offset + buffer.size() - 1) / CdSectorSize;
        // The cap bounds the memory that a long read takes; the outer loop goes on with the next
        // run.
        const std::uint64_t count = std::min(last - first + 1, SectorsPerRun);
        // The subchannel bytes after the last sector of the run are not needed.
        run.resize(count * stride - (stride - std::min<std::uint64_t>(stride, RawSectorSize)));
        if (Status read = file_.ReadAt(start_ + first * stride, run); !read.ok()) {
            return read;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            std::span<const std::uint8_t> sector(run.data() + i * stride,
                                                 std::min<std::uint64_t>(stride, RawSectorSize));
            std::size_t data = 0;
            // The whole sector is checked even when only a few of its bytes are wanted. On failure
            // the buffer may already hold data from the sectors before it.
            if (Status ok = DataOffset(sector, format_, first + i, data); !ok.ok()) return ok;
            // Only the first sector of a read can start midway. For 2,000 bytes at offset 3,000,
            // sector 1 gives 1,096 bytes from its byte 952, then sector 2 gives the other 904 from
            // its byte 0.
            const std::uint64_t within = (offset + done) - (first + i) * CdSectorSize;
            const std::size_t take =
                std::min<std::uint64_t>(CdSectorSize - within, buffer.size() - done);
            std::copy_n(sector.begin() + data + within, take, buffer.begin() + done);
            done += take;
        }
    }
    return Status::Ok();
}

}  // namespace platform
