// Small ISO 9660 images written byte by byte, for the layouts that the image tools never write
// (XA records before the Rock Ridge entries, UTF-16 surrogate pairs in Joliet names, a huge
// root directory), and the raw 2,352-byte CD sectors of any image, as ripping tools save them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One entry of the root directory.
struct IsoRecordLayout {
    std::string identifier;  // as written: "README.;1", or UCS-2 big-endian in a Joliet tree
    std::string data;        // a file's contents; a directory is written empty
    std::string system_use;  // the record's system use area (Rock Ridge entries)
    bool directory = false;
};

inline IsoRecordLayout IsoFile(std::string identifier, std::string data,
                               std::string system_use = "") {
    return {std::move(identifier), std::move(data), std::move(system_use), false};
}
inline IsoRecordLayout IsoDirectory(std::string identifier) {
    return {std::move(identifier), "", "", true};
}

struct IsoLayout {
    std::vector<IsoRecordLayout> root;  // in directory order
    std::string root_system_use;        // of the root's "." record (an SP entry for Rock Ridge)
    bool joliet = false;  // `root` is the tree of a Joliet descriptor; the primary one is empty
};

// The image: 16 empty sectors, the descriptors, the directories, then the files' data.
std::string BuildIso(const IsoLayout& layout);

// A system use entry: its two-letter signature, its length, version 1, then `body`.
std::string SuspEntry(std::string_view signature, std::string_view body);

// `name` as UCS-2 big-endian bytes; `name` is ASCII.
std::string Ucs2(std::string_view name);

enum class RawMode {
    Mode1,       // sync, header (mode 1), 2,048 data bytes, error codes
    Mode2Form1,  // sync, header (mode 2), subheader (twice), 2,048 data bytes, error codes
};

// The sectors of a 2,048-byte-sector image as a raw track of 2,352-byte sectors, with the sync
// pattern, a header of the sector's address (the first one's `first_address` sectors from the
// disc's start, 00:02:00; a pregap's from -150, 00:00:00) and mode, and the EDC; the error
// correction codes are left zero. REQUIRES: image.size() is a multiple of 2,048;
// first_address >= -150.
std::string RawSectors(std::string_view image, RawMode mode, std::int64_t first_address = 0);

// The EDC of CD sectors over `bytes`, computed bit by bit.
std::uint32_t Edc(std::string_view bytes);

// The raw sectors `raw` with 96 bytes of subchannel data after each (2,448-byte sectors).
std::string WithSubchannel(std::string_view raw);

// The mode 2 raw sectors `raw` without their sync and header (2,336-byte sectors).
std::string Mode2Sectors2336(std::string_view raw);

}  // namespace testing_support

namespace testing_support {

// A track of a Nero or Alcohol image, as the image file holds it.
struct ContainerTrack {
    std::string bytes;              // its sectors (for a disc written at once, its pregap first)
    std::uint8_t mode = 0;          // the container's mode code
    std::uint16_t sector_size = 0;  // bytes a sector in the file
    std::uint32_t pregap = 0;       // sectors of `bytes` before its index 1
};

// A Nero image of `tracks`: the tracks, a SINF chunk, their list (DAOI/DAOX for a disc written
// at once, `dao`, else ETNF/ETN2), END! and the footer of `version` 1 (NERO) or 2 (NER5).
std::string NeroImage(const std::vector<ContainerTrack>& tracks, int version, bool dao);

// An Alcohol media descriptor of `tracks` (lead-in entries A0 to A2 first), whose image is its
// own name with the extension .mdf ("*.mdf"); `image_name` names another one. The tracks lie
// in the image one after the other.
std::string AlcoholDescriptor(const std::vector<ContainerTrack>& tracks,
                              const std::string& image_name = "*.mdf");

}  // namespace testing_support
