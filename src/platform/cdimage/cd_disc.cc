// The disc of several tracks: the tracks in the order of their addresses, each read found by
// a search of them.
#include "platform/cdimage/cd_disc.h"

#include <algorithm>
#include <string>

#include "platform/cdimage/cd_track.h"

namespace platform {

DiscSource::DiscSource(const std::vector<Track>& tracks) {
    for (const Track& track : tracks) {
        if (track.sectors == 0) continue;
        // Ranges are half-open: a track at 100 may follow one of sectors 0 to 99. The check runs
        // in the caller's order, before the sort, so the earlier of two overlapping tracks stays.
        const bool overlaps = std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& kept) {
            return track.first < kept.first + kept.sectors &&
                   kept.first < track.first + track.sectors;
        });
        if (!overlaps) tracks_.push_back(track);
    }
    // Size() takes the last track as the disc's end, and ReadAt() searches by halves; both need
    // this order.
    std::sort(tracks_.begin(), tracks_.end(),
              [](const Track& a, const Track& b) { return a.first < b.first; });
}

std::uint64_t DiscSource::Size() const {
    // Gaps count too: with the last track at 12,400 and 500 sectors long, the size is 12,900 *
    // 2,048 bytes.
    return tracks_.empty() ? 0 : (tracks_.back().first + tracks_.back().sectors) * CdSectorSize;
}

Status DiscSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    for (std::size_t done = 0; done < buffer.size();) {
        const std::uint64_t sector = (offset + done) / CdSectorSize;
        // The last track that begins at or before the sector.
        auto track =
            std::upper_bound(tracks_.begin(), tracks_.end(), sector,
                             [](std::uint64_t at, const Track& t) { return at < t.first; });
        // The test for `begin` comes first, as `track - 1` exists only when it fails. The second
        // test catches a sector in a gap or past the last track.
        if (track == tracks_.begin() || sector >= (track - 1)->first + (track - 1)->sectors) {
            return Status::Error(DiskMediaError, "damaged CD image: sector " +
                                                     std::to_string(sector) +
                                                     " of the disc lies in none of its tracks");
        }
        const Track& in = *(track - 1);
        const std::uint64_t from = offset + done - in.first * CdSectorSize;
        // The piece stops at the track's end, and the next round looks up the sector after it. It
        // is never empty, since the sector lies in this track, so the loop moves on. When a later
        // piece fails, the buffer keeps those already read.
        const std::size_t take =
            std::min<std::uint64_t>(buffer.size() - done, in.sectors * CdSectorSize - from);
        if (Status read = in.source->ReadAt(from, buffer.subspan(done, take)); !read.ok()) {
            return read;
        }
        done += take;
    }
    return Status::Ok();
}

}  // namespace platform
