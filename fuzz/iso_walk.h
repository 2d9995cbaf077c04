// The walk of an image's tree that the image fuzz targets share: a bounded number of
// directories (a crafted image may link a directory to its own ancestor), every directory
// listed and the first and last bytes of every file read. It stops on names that DOS could not
// show and on reads that return more or less than a file holds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/cdimage/iso9660_reader.h"
#include "platform/disk/dos_names.h"

namespace fuzzing {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

inline void ReadSome(platform::Iso9660Reader& reader, const platform::IsoEntry& file,
                     std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> buffer(length);
    std::size_t got = 0;
    if (!reader.ReadFile(file, offset, buffer, got).ok()) return;
    std::uint64_t left = offset < file.size ? file.size - offset : 0;
    Check(got == std::min<std::uint64_t>(length, left));
}

// Opens the image in `source` and walks its tree.
inline void WalkImage(platform::ImageSource& source) {
    constexpr std::size_t MaxDirectories = 64;
    std::unique_ptr<platform::Iso9660Reader> reader;
    if (platform::Status opened = platform::Iso9660Reader::Open(source, reader); !opened.ok()) {
        Check(!reader && !opened.detail().empty());
        return;
    }
    std::vector<platform::IsoEntry> pending{reader->root()};
    for (std::size_t walked = 0; !pending.empty() && walked < MaxDirectories; ++walked) {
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
}

}  // namespace fuzzing
