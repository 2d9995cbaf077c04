// Fuzzes the ISO 9660 image reader: the input is an image of 2,048-byte sectors, opened and
// walked (see iso_walk.h). Besides what the sanitizers catch, it stops on names that DOS could
// not show and on reads that return more than asked.
#include <cstdint>

#include "iso_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemoryImageSource source({data, size});
    fuzzing::WalkImage(source);
    return 0;
}
