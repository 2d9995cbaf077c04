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
// pattern, a header of the sector's address (from 00:02:00) and mode, and the EDC; the error
// correction codes are left zero. REQUIRES: image.size() is a multiple of 2,048.
std::string RawSectors(std::string_view image, RawMode mode);

// The EDC of CD sectors over `bytes`, computed bit by bit.
std::uint32_t Edc(std::string_view bytes);

// The raw sectors `raw` with 96 bytes of subchannel data after each (2,448-byte sectors).
std::string WithSubchannel(std::string_view raw);

// The mode 2 raw sectors `raw` without their sync and header (2,336-byte sectors).
std::string Mode2Sectors2336(std::string_view raw);

}  // namespace testing_support
