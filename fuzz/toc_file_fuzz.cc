// Fuzzes the reader of cdrdao tables of contents: the input is a .toc. One that is read must
// name a data file in its own folder; one that is not must say why.
#include <cstdint>
#include <string_view>

#include "container_checks.h"
#include "platform/cdimage/toc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::LooksLikeTocFile(text);
    platform::DataTrackPlace track;
    if (platform::Status parsed = platform::ParseTocFile(text, track); !parsed.ok()) {
        fuzzing::Check(parsed.code() == platform::DiskNotReady && !parsed.detail().empty());
        return 0;
    }
    fuzzing::CheckPlace(track, false);
    return 0;
}
