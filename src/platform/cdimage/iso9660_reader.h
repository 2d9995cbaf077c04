// A reader of ISO 9660 CD images: the volume descriptors, the directory records with their
// Rock Ridge names, the Joliet tree, and files compressed as zisofs, all bounds-checked. The
// image is outside input: a damaged or crafted image is refused or reported as damaged, never
// read past its end, and no directory is parsed beyond a memory limit. Entries carry the names
// that DOS shows for them (see AssignDosNames()).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/status.h"
#include "platform/cdimage/image_source.h"
#include "platform/cdimage/zisofs.h"

namespace platform {

// Limits that keep a crafted image from making the reader allocate or loop without bound.
struct IsoLimits {
    // What one parsed directory may take in memory (its entries and names, estimated): far more
    // than the directory of any real disc needs, even a DVD of small files in one folder.
    std::uint64_t directory_memory = std::uint64_t(1) << 30;
    static constexpr int MaxVolumeDescriptors = 64;
    static constexpr int MaxContinuationAreas = 16;  // Rock Ridge CE hops per record
    static constexpr std::size_t MaxExtentsPerFile = 1024;
};

// A run of bytes of a file's data in the image.
struct IsoExtent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct IsoEntry {
    std::string name;       // the DOS name: upper case, 8.3 (an alias for a long name)
    std::string long_name;  // the name on the image (Rock Ridge, Joliet or ISO 9660)
    bool directory = false;
    bool hidden = false;     // the ISO 9660 existence bit: left out of listings
    std::uint64_t size = 0;  // of the data as read (uncompressed)
    std::vector<IsoExtent> extents;
    // Nonzero for a file stored zisofs-compressed: log2 of its block size.
    std::uint8_t zisofs_block_log = 0;
    // Empty when the entry's data can be read; otherwise why not (an extent outside the image,
    // interleaved recording, an unknown compression).
    std::string damage;
};

// One parsed directory, in the image's order, without "." and "..".
struct IsoDirectory {
    std::vector<IsoEntry> entries;
    // The places of the entries in the byte order of their DOS names (which differ), for Find.
    std::vector<std::uint32_t> by_name;
    std::uint64_t memory = 0;  // what it takes, estimated as the limit counts it

    const IsoEntry* Find(const std::string& dos_name) const;
};

// Which names the reader takes from the image.
enum class IsoNaming {
    Iso9660,    // the primary volume's names
    RockRidge,  // the primary volume's tree with Rock Ridge names
    Joliet,     // the Joliet volume's tree and names
};

class Iso9660Reader {
  public:
    // Reads the volume descriptors of the image in `source` from its sector volume_sector + 16
    // (a disc's volume begins at the start of its track; the volume of a later session
    // supersedes the first's), checks its root directory and sets `reader`. An unusable image
    // (71, the detail saying why; `reader` null) when the source is not a usable ISO 9660 image
    // there (no volume descriptor, an unsupported block size, a damaged or missing root). An
    // image shorter than its volume is usable: what lies past its end fails as damaged.
    // REQUIRES: `source` outlives the reader.
    static Status Open(ImageSource& source, std::unique_ptr<Iso9660Reader>& reader,
                       IsoLimits limits = {}, std::uint64_t volume_sector = 0);

    IsoNaming naming() const { return naming_; }
    const IsoEntry& root() const { return root_; }

    // Parses the directory `dir`. 72 (a damaged medium) when its records are damaged or it
    // exceeds the memory limit; 57 when the image cannot be read.
    // REQUIRES: dir.directory.
    Status ReadDirectory(const IsoEntry& dir, IsoDirectory& directory);

    // Reads up to buffer.size() bytes of `file` from `offset`; `got` is less at its end.
    // 72 when the entry is damaged, 57 when the image cannot be read; a compressed file is
    // uncompressed, and fails with 72 when its compressed data is damaged.
    Status ReadFile(const IsoEntry& file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                    std::size_t& got);

  private:
    struct Record;
    Iso9660Reader(ImageSource& source, IsoLimits limits) : source_(source), limits_(limits) {}
    Status ParseRecord(std::span<const std::uint8_t> bytes, Record& record);
    struct RockRidge;
    RockRidge ParseRockRidge(std::span<const std::uint8_t> system_use);
    // The directory that a Rock Ridge child link at `block` leads to, from its "." record.
    Status ChildDirectory(std::uint32_t block, IsoEntry& entry);
    Status CheckExtent(std::uint64_t offset, std::uint64_t length, std::string& damage) const;
    // Turns the records of one sector run of a directory into entries.
    struct Parse;
    Status ParseRecords(std::span<const std::uint8_t> data, Parse& parse);

    ImageSource& source_;
    IsoLimits limits_;
    std::uint64_t image_size_ = 0;   // bytes that the image holds
    std::uint64_t volume_size_ = 0;  // where the volume it describes ends
    std::uint64_t base_ = 0;         // the byte of the image that the volume's block 0 is
    std::uint32_t block_size_ = 2048;
    IsoNaming naming_ = IsoNaming::Iso9660;
    std::size_t susp_skip_ = 0;  // bytes before the SUSP entries of each record (Rock Ridge)
    IsoEntry root_;
    ZisofsBlockCache zisofs_cache_;
};

}  // namespace platform
