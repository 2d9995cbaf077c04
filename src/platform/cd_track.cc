// Reading a data track: raw sectors are read a run at a time and their data bytes picked out.
#include "platform/cd_track.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace platform {
namespace {

// Makes the data bytes of raw sectors look like one unbroken stream. StartsWithSync lets an opener
// choose the format, and ReadAt then maps a stream offset to whole raw sectors, has DataOffset
// check each one and copies out the part wanted. Cooked tracks skip all of this and read the file
// directly.
constexpr std::array<std::uint8_t, 12> Sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// Bounds the temporary buffer at 32 × 2,352 = 75,264 bytes, however large the read.
constexpr std::uint64_t SectorsPerRun = 32;

// Where the data bytes of the raw sector `bytes` start; 57 when it holds none.
Status DataOffset(std::span<const std::uint8_t> bytes, std::uint64_t sector, std::size_t& at) {
    auto damaged = [&](const std::string& what) {
        return Status::Error(DeviceIoError, "damaged CD image: sector " + std::to_string(sector) +
                                                " of the track " + what);
    };
    if (!std::equal(Sync.begin(), Sync.end(), bytes.begin())) return damaged("has no sync pattern");
    switch (bytes[15]) {
        case 1:
            at = 16;
            return Status::Ok();
        case 2:
            if (bytes[18] & 0x20) return damaged("is a form 2 sector");
            at = 24;
            return Status::Ok();
        default:
            return damaged("is not a data sector (mode " + std::to_string(bytes[15]) + ")");
    }
}

}  // namespace

Status StartsWithSync(ImageSource& file, bool& raw) {
    raw = false;
    // A file too short for one raw sector is an answer of "not raw", not a failed read.
    if (file.Size() < RawSectorSize) return Status::Ok();
    std::array<std::uint8_t, Sync.size()> start;
    if (Status read = file.ReadAt(0, start); !read.ok()) return read;
    raw = start == Sync;
    return Status::Ok();
}

Status CdTrackSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Written as a subtraction because `offset + buffer.size()` could overflow.
    if (offset > Size() || buffer.size() > Size() - offset) {
        return Status::Error(DeviceIoError, "read past the end of the track");
    }
    if (format_ == SectorFormat::Cooked) return file_.ReadAt(start_ + offset, buffer);
    std::vector<std::uint8_t> run;
    // The inner loop advances `done`. An empty buffer never enters, so the `- 1` below cannot
    // wrap.
    for (std::size_t done = 0; done < buffer.size();) {
        const std::uint64_t first = (offset + done) / CdSectorSize;
        // For 2,000 bytes at 3,000, `first` is 1 and `last` is 4999 / 2048 = 2. Sector 1 gives
        // 1,096 bytes from its byte 952, and sector 2 gives the other 904 from its start.
        const std::uint64_t last = (offset + buffer.size() - 1) / CdSectorSize;
        const std::uint64_t count = std::min(last - first + 1, SectorsPerRun);
        run.resize(count * RawSectorSize);
        if (Status read = file_.ReadAt(start_ + first * RawSectorSize, run); !read.ok()) {
            return read;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            std::span<const std::uint8_t> sector(run.data() + i * RawSectorSize, RawSectorSize);
            std::size_t data = 0;
            // Stops at the first bad sector; data of the sectors before it is already in the
            // buffer.
            if (Status ok = DataOffset(sector, first + i, data); !ok.ok()) return ok;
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
