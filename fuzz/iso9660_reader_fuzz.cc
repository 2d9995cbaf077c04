// Fuzzes the ISO 9660 image reader: the input is an image; the tree is walked (a bounded number
// of directories, since a crafted image may link a directory to its own ancestor), every
// directory listed and the first and last bytes of every file read. Besides what the sanitizers
// catch, it stops on names that DOS could not show and on reads that return more than asked.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dos_names.h"
#include "platform/iso9660_reader.h"

namespace {

constexpr int MaxDirectories = 64;

void Check(bool condition) {
    if (!condition) std::abort();
}

void ReadSome(platform::Iso9660Reader& reader, const platform::IsoEntry& file,
              std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> buffer(length);
    std::size_t got = 0;
    if (!reader.ReadFile(file, offset, buffer, got).ok()) return;
    std::uint64_t left = offset < file.size ? file.size - offset : 0;
    Check(got == std::min<std::uint64_t>(length, left));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemoryImageSource source({data, size});
    std::string problem;
    std::unique_ptr<platform::Iso9660Reader> reader =
        platform::Iso9660Reader::Open(source, problem);
    if (!reader) {
        Check(!problem.empty());
        return 0;
    }
    std::vector<platform::IsoEntry> pending{reader->root()};
    for (int walked = 0; !pending.empty() && walked < MaxDirectories; ++walked) {
        platform::IsoEntry dir = std::move(pending.back());
        pending.pop_back();
        platform::IsoDirectory listing;
        if (!reader->ReadDirectory(dir, listing).ok()) continue;
        Check(listing.by_name.size() == listing.entries.size());
        for (const platform::IsoEntry& entry : listing.entries) {
            Check(platform::IsDosName(entry.name));
            Check(listing.Find(entry.name) == &entry);
            if (entry.directory) {
                if (pending.size() < MaxDirectories) pending.push_back(entry);
            } else {
                ReadSome(*reader, entry, 0, 4096);
                ReadSome(*reader, entry, entry.size > 100 ? entry.size - 100 : 0, 200);
            }
        }
    }
    return 0;
}
