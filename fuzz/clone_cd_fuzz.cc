// Fuzzes the reader of CloneCD control files: the input is a .ccd. One that is read must name
// the image beside it (its own name with .img); one that is not must say why.
#include <cstdint>
#include <string_view>

#include "container_checks.h"
#include "platform/cdimage/clone_cd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::DataTrackPlace track;
    if (platform::Status parsed = platform::ParseCloneCd(text, "disc.ccd", track); !parsed.ok()) {
        fuzzing::Check(parsed.code() == platform::DiskNotReady && !parsed.detail().empty());
        return 0;
    }
    fuzzing::CheckPlace(track, false);
    fuzzing::Check(track.file == "disc.img");
    fuzzing::Check(track.offset % platform::RawSectorSize == 0);
    return 0;
}
