// A disc of several data tracks as one run of 2,048-byte sectors addressed from the disc's
// start, as a drive reads it: each track at the address of its first sector, the audio tracks
// and the gaps between sessions (the lead-out and lead-in that no image holds) left out. The
// ISO 9660 volume of a later session, and of an enhanced CD's data track, names its extents by
// such addresses, in its own track and in the tracks of the sessions before it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cdimage/image_source.h"

namespace platform {

// The sectors between two sessions of a disc that an image does not hold: the session's
// lead-out (6,750 sectors after the first session, 2,250 after a later one), the next
// session's lead-in (4,500) and the pregap of its first track (150).
constexpr std::uint64_t LeadOutSectors(int session) { return session == 1 ? 6750 : 2250; }
constexpr std::uint64_t LeadInSectors = 4500;
constexpr std::uint64_t TrackPregapSectors = 150;

class DiscSource : public ImageSource {
  public:
    // A data track of the disc: `sectors` 2,048-byte sectors of `source` from the disc's sector
    // `first` on. REQUIRES: `source` outlives the disc and holds them.
    struct Track {
        std::uint64_t first = 0;
        std::uint64_t sectors = 0;
        ImageSource* source = nullptr;
    };

    // The disc of `tracks`; a track that overlaps one before it in `tracks` is left out.
    explicit DiscSource(const std::vector<Track>& tracks);

    // Up to the end of its last track.
    std::uint64_t Size() const override;
    // 72 (a damaged medium) for a sector that lies in none of its tracks.
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

  private:
    std::vector<Track> tracks_;  // in the order of their addresses
};

}  // namespace platform
