// Fuzzes the reader of Nero images: the input is an .nrg. The track that one gives must lie
// inside the image before its chunks; the image in the track is then opened and walked as an
// ISO 9660 image (see iso_walk.h).
#include <cstdint>

#include "container_checks.h"
#include "platform/cdimage/nero_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemoryImageSource file({data, size});
    bool nero = false;
    fuzzing::Check(platform::HasNeroFooter(file, nero).ok());
    platform::DataTrackPlace track;
    if (platform::Status parsed = platform::ParseNeroImage(file, track); !parsed.ok()) {
        fuzzing::Check(parsed.code() == platform::DiskNotReady && !parsed.detail().empty());
        return 0;
    }
    fuzzing::Check(nero);
    fuzzing::CheckPlace(track, true);
    const std::uint64_t bytes = platform::SectorBytes(track.format);
    fuzzing::Check(track.sectors && track.offset <= size &&
                   *track.sectors <= (size - track.offset) / bytes);
    platform::CdTrackSource source(file, track.offset, *track.sectors, track.format);
    fuzzing::WalkImage(source);
    return 0;
}
