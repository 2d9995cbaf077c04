// Fuzzes the cue sheet reader: the input is a cue sheet. A sheet that is read must give a data
// track, each in a file of its own folder (no folder separator, never "." or ".."); one that is
// not must say why.
#include <cstdint>
#include <string_view>
#include <vector>

#include "iso_walk.h"
#include "platform/cdimage/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<platform::DataTrackPlace> tracks;
    if (platform::Status parsed = platform::ParseCueSheet(text, tracks); !parsed.ok()) {
        fuzzing::Check(parsed.code() == platform::DiskNotReady && !parsed.detail().empty());
        return 0;
    }
    fuzzing::Check(!tracks.empty());
    for (const platform::DataTrackPlace& track : tracks) {
        const std::string& name = track.file;
        fuzzing::Check(!name.empty() && name != "." && name != "..");
        fuzzing::Check(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
        fuzzing::Check(track.session >= 1);
    }
    return 0;
}
