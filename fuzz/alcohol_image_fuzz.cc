// Fuzzes the reader of media descriptors: the input is an .mds. One that is read must name an
// image in its own folder; one that is not must say why.
#include <cstdint>

#include "container_checks.h"
#include "platform/cdimage/alcohol_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DataTrackPlace track;
    if (platform::Status parsed = platform::ParseAlcoholDescriptor({data, size}, "disc.mds", track);
        !parsed.ok()) {
        fuzzing::Check(parsed.code() == platform::DiskNotReady && !parsed.detail().empty());
        return 0;
    }
    fuzzing::CheckPlace(track, false);
    return 0;
}
