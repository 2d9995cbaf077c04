// Fuzzes the reader of media descriptors: the input is an .mds. One that is read must name an
// image in its own folder; one that is not must say why.
#include <cstdint>

#include "container_checks.h"
#include "platform/alcohol_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::DataTrackPlace track;
    std::string problem;
    if (!platform::ParseAlcoholDescriptor({data, size}, "disc.mds", track, problem)) {
        fuzzing::Check(!problem.empty());
        return 0;
    }
    fuzzing::CheckPlace(track, false);
    return 0;
}
