// Fuzzes the cue sheet reader: the input is a cue sheet. A sheet that is read must name a file
// in its own folder (no folder separator, never "." or ".."); one that is not must say why.
#include <cstdint>
#include <string_view>

#include "iso_walk.h"
#include "platform/cdimage/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::DataTrackPlace track;
    if (platform::Status parsed = platform::ParseCueSheet(text, track); !parsed.ok()) {
        fuzzing::Check(parsed.code() == platform::DiskNotReady && !parsed.detail().empty());
        return 0;
    }
    const std::string& name = track.file;
    fuzzing::Check(!name.empty() && name != "." && name != "..");
    fuzzing::Check(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos);
    return 0;
}
