// A reader of ISO 9660 CD images: the volume descriptors, the directory records with their
// Rock Ridge names, and the Joliet tree, all bounds-checked. The image is outside input: a
// damaged or crafted image is refused or reported as damaged, never read past its end, and no
// directory is parsed beyond fixed limits. Entries carry the names that DOS shows for them (see
// AssignDosNames()).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/status.h"

namespace platform {

// Where the reader gets the image's bytes: a host file (FileImageSource) or memory.
class ImageSource {
  public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly buffer.size() bytes at `offset`. 57 on a host read error or a short read.
    // REQUIRES: offset + buffer.size() <= Size().
    virtual Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

// An image held in memory (the fuzzer, tests). The bytes must outlive the source.
class MemoryImageSource : public ImageSource {
  public:
    explicit MemoryImageSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// Limits that keep a crafted image from making the reader allocate or loop without bound.
struct IsoLimits {
    static constexpr std::uint32_t MaxDirectoryBytes = 16u << 20;
    static constexpr std::size_t MaxDirectoryEntries = 100000;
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
    bool hidden = false;  // the ISO 9660 existence bit: left out of listings
    std::uint64_t size = 0;
    std::vector<IsoExtent> extents;
    // Empty when the entry's data can be read; otherwise why not (an extent outside the image,
    // interleaved recording).
    std::string damage;
};

// One parsed directory, in the image's order, without "." and "..".
struct IsoDirectory {
    std::vector<IsoEntry> entries;
    std::unordered_map<std::string, std::size_t> by_name;  // DOS name -> index in entries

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
    // Reads the volume descriptors of the image in `source` and checks its root directory.
    // Returns nullptr with `problem` set when the source is not a usable ISO 9660 image (no
    // volume descriptor, an unsupported block size, shorter than the volume it describes, a
    // damaged root). REQUIRES: `source` outlives the reader.
    static std::unique_ptr<Iso9660Reader> Open(ImageSource& source, std::string& problem);

    IsoNaming naming() const { return naming_; }
    const IsoEntry& root() const { return root_; }

    // Parses the directory `dir`. 57 when its records are damaged or it exceeds the limits.
    // REQUIRES: dir.directory.
    Status ReadDirectory(const IsoEntry& dir, IsoDirectory& directory);

    // Reads up to buffer.size() bytes of `file` from `offset`; `got` is less at its end.
    // 57 when the entry is damaged or the image cannot be read.
    Status ReadFile(const IsoEntry& file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                    std::size_t& got);

  private:
    struct Record;
    Iso9660Reader(ImageSource& source) : source_(source) {}
    Status ParseRecord(std::span<const std::uint8_t> bytes, Record& record);
    struct RockRidge;
    RockRidge ParseRockRidge(std::span<const std::uint8_t> system_use);
    // The directory that a Rock Ridge child link at `block` leads to, from its "." record.
    Status ChildDirectory(std::uint32_t block, IsoEntry& entry);
    Status CheckExtent(std::uint64_t offset, std::uint64_t length, std::string& damage) const;

    ImageSource& source_;
    std::uint64_t image_size_ = 0;  // bytes of the volume that the image holds
    std::uint32_t block_size_ = 2048;
    IsoNaming naming_ = IsoNaming::Iso9660;
    std::size_t susp_skip_ = 0;  // bytes before the SUSP entries of each record (Rock Ridge)
    IsoEntry root_;
};

}  // namespace platform
