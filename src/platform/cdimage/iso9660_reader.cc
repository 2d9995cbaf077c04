// The ISO 9660 image reader. Layouts used here (offsets in bytes, multi-byte numbers read from
// their little-endian copy; the big-endian copy beside each is ignored):
//
// Volume descriptor, 2048 bytes from sector 16 on: 0 type (1 primary, 2 supplementary,
// 255 terminator), 1..5 "CD001", 80 volume space size in blocks (4), 88 escape sequences of a
// supplementary descriptor (32; "%/@", "%/C" or "%/E" mark Joliet), 128 logical block size (2),
// 156 the root directory record (34).
//
// Directory record: 0 record length, 1 extended attribute record length in blocks, 2 extent
// (first block, 4), 10 data length (4), 25 flags (1 hidden, 2 directory, 4 associated file,
// 128 more extents follow in the next record), 26 file unit size, 27 interleave gap, 32 name
// length, 33 name, then one pad byte when the name length is even, then the system use area.
// Records never cross a 2048-byte sector; a zero length byte means the rest of the sector is
// padding. Names of the primary volume end in ";" and a version; Joliet names are UCS-2
// big-endian (UTF-16 with surrogate pairs from some writers). Rock Ridge names are NM entries
// (0 "NM", 2 length, 3 version, 4 flags, 5 name bytes) in the system use area, possibly
// continued in CE areas (4 block, 12 offset, 20 length); a ZF entry (4 algorithm "pz", 6 header
// size in words, 7 log2 of the block size, 8 uncompressed size (4)) marks a zisofs file. On CD-XA
// discs every system use area starts with a 14-byte XA record ("XA" at its offset 6).
#include "platform/cdimage/iso9660_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>

#include "platform/base/little_endian.h"
#include "platform/disk/dos_names.h"

namespace platform {
namespace {

constexpr std::uint64_t SectorSize = 2048;

// Offsets in a volume descriptor (the layout above).
namespace descriptor_at {
constexpr std::size_t VolumeSpaceSize = 80;
constexpr std::size_t EscapeSequences = 88;
constexpr std::size_t LogicalBlockSize = 128;
constexpr std::size_t RootDirectoryRecord = 156;
}  // namespace descriptor_at
// Offsets in a directory record (the layout above).
namespace record_at {
constexpr std::size_t Length = 0;
constexpr std::size_t ExtendedAttributeBlocks = 1;
constexpr std::size_t Extent = 2;
constexpr std::size_t DataLength = 10;
constexpr std::size_t Flags = 25;
constexpr std::size_t FileUnitSize = 26;
constexpr std::size_t InterleaveGap = 27;
constexpr std::size_t NameLength = 32;
constexpr std::size_t Name = 33;  // the least record length is Name + 1
}  // namespace record_at
constexpr std::size_t MaxNameBytes = 1024;

constexpr std::string_view CutShort = "the image is cut short before the end of this entry";

Status Damaged(const std::string& what) {
    return Status::Error(DiskMediaError, "damaged CD image: " + what);
}

// Removes the version (";" and digits) from an ISO 9660 or Joliet name.
std::string WithoutVersion(std::string name) {
    std::size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos &&
        std::all_of(name.begin() + semicolon + 1, name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        name.resize(semicolon);
    }
    return name;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16 big-endian to UTF-8: a surrogate pair is one character, a surrogate without its
// partner is U+FFFD; an odd last byte is dropped.
std::string FromUtf16(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t c = std::uint32_t(bytes[i]) << 8 | bytes[i + 1];
        if (c >= 0xD800 && c < 0xE000) {
            std::uint32_t low =
                i + 3 < bytes.size() ? std::uint32_t(bytes[i + 2]) << 8 | bytes[i + 3] : 0;
            if (c < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

// A rough figure of what a parsed entry takes in memory besides its names: the entry, its
// extent, the heap's blocks of both, and its place in the order of DOS names.
constexpr std::uint64_t EntryMemory = sizeof(IsoEntry) + sizeof(IsoExtent) + 96;

}  // namespace

const IsoEntry* IsoDirectory::Find(const std::string& dos_name) const {
    const auto it = std::lower_bound(
        by_name.begin(), by_name.end(), dos_name,
        [&](std::uint32_t place, const std::string& name) { return entries[place].name < name; });
    return it == by_name.end() || entries[*it].name != dos_name ? nullptr : &entries[*it];
}

struct Iso9660Reader::Record {
    std::uint8_t length = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t data_length = 0;
    std::uint8_t flags = 0;
    bool interleaved = false;
    std::span<const std::uint8_t> name;
    std::span<const std::uint8_t> system_use;
};

Status Iso9660Reader::ParseRecord(std::span<const std::uint8_t> bytes, Record& record) {
    using namespace record_at;
    if (bytes.empty() || bytes[Length] < Name + 1 || bytes[Length] > bytes.size()) {
        return Damaged("directory record length out of bounds");
    }
    record.length = bytes[Length];
    std::size_t name_length = bytes[NameLength];
    if (name_length == 0 || Name + name_length > record.length) {
        return Damaged("directory record name out of bounds");
    }
    record.data_offset =
        (std::uint64_t(GetLe<4>(bytes, Extent)) + bytes[ExtendedAttributeBlocks]) * block_size_ +
        base_;
    record.data_length = GetLe<4>(bytes, DataLength);
    record.flags = bytes[Flags];
    record.interleaved = bytes[FileUnitSize] != 0 || bytes[InterleaveGap] != 0;
    record.name = bytes.subspan(Name, name_length);
    std::size_t system_use = Name + name_length + (name_length % 2 == 0 ? 1 : 0);
    record.system_use = system_use < record.length
                            ? bytes.subspan(system_use, record.length - system_use)
                            : std::span<const std::uint8_t>();
    return Status::Ok();
}

Status Iso9660Reader::CheckExtent(std::uint64_t offset, std::uint64_t length,
                                  std::string& damage) const {
    // An empty entry has no data; some writers give it an extent that lies nowhere.
    if (length == 0) return Status::Ok();
    if (offset > image_size_ || length > image_size_ - offset) {
        damage = offset + length <= volume_size_ ? CutShort : "extent outside the image";
        return Damaged(damage);
    }
    return Status::Ok();
}

struct Iso9660Reader::RockRidge {
    std::string name;                         // empty when the record has no NM entry
    bool relocated = false;                   // RE: a deep directory moved here
    std::optional<std::uint32_t> child_link;  // CL: this record stands for a moved directory
    bool compressed = false;                  // ZF: the file's data is compressed
    bool zisofs = false;                      // ... as zisofs with the parameters below
    std::uint8_t block_log = 0;
    std::uint32_t size = 0;
};

Iso9660Reader::RockRidge Iso9660Reader::ParseRockRidge(std::span<const std::uint8_t> system_use) {
    RockRidge rock_ridge;
    std::string& name = rock_ridge.name;
    std::vector<std::uint8_t> continuation;
    std::span<const std::uint8_t> area = system_use;
    std::size_t pos = std::min(susp_skip_, area.size());
    for (int hops = 0;;) {
        std::uint64_t next_offset = 0, next_length = 0;
        while (pos + 4 <= area.size()) {
            const std::span<const std::uint8_t> e = area.subspan(pos);
            std::size_t length = e[2];
            if (length < 4 || length > area.size() - pos) break;
            if (e[0] == 'S' && e[1] == 'T') break;
            if (e[0] == 'N' && e[1] == 'M' && length >= 5 && (e[4] & 0x06) == 0) {
                std::size_t room = MaxNameBytes - std::min(MaxNameBytes, name.size());
                name.append(reinterpret_cast<const char*>(e.data() + 5),
                            std::min(length - 5, room));
            } else if (e[0] == 'R' && e[1] == 'E') {
                rock_ridge.relocated = true;
            } else if (e[0] == 'C' && e[1] == 'L' && length >= 12) {
                rock_ridge.child_link = GetLe<4>(e, 4);
            } else if (e[0] == 'Z' && e[1] == 'F' && length >= 16) {
                rock_ridge.compressed = true;
                rock_ridge.zisofs = e[4] == 'p' && e[5] == 'z' && e[6] == 4 &&
                                    e[7] >= MinZisofsBlockLog && e[7] <= MaxZisofsBlockLog;
                rock_ridge.block_log = e[7];
                rock_ridge.size = GetLe<4>(e, 8);
            } else if (e[0] == 'C' && e[1] == 'E' && length >= 28) {
                next_offset = std::uint64_t(GetLe<4>(e, 4)) * block_size_ + base_ + GetLe<4>(e, 12);
                next_length = GetLe<4>(e, 20);
            }
            pos += length;
        }
        std::string damage;
        if (next_length == 0 || next_length > SectorSize ||
            ++hops > IsoLimits::MaxContinuationAreas ||
            !CheckExtent(next_offset, next_length, damage).ok()) {
            break;
        }
        continuation.assign(next_length, 0);
        if (!source_.ReadAt(next_offset, continuation).ok()) break;
        area = continuation;
        pos = 0;
    }
    return rock_ridge;
}

Status Iso9660Reader::ChildDirectory(std::uint32_t block, IsoEntry& entry) {
    std::uint64_t offset = std::uint64_t(block) * block_size_ + base_;
    std::string damage;
    if (Status in = CheckExtent(offset, 34, damage); !in.ok()) return in;
    std::vector<std::uint8_t> first(std::min<std::uint64_t>(255, image_size_ - offset));
    if (Status read = source_.ReadAt(offset, first); !read.ok()) return read;
    Record dot;
    if (Status parsed = ParseRecord(first, dot); !parsed.ok()) return parsed;
    entry.directory = true;
    entry.size = dot.data_length;
    entry.extents = {{dot.data_offset, dot.data_length}};
    CheckExtent(dot.data_offset, dot.data_length, entry.damage).ok();
    return Status::Ok();
}

Status Iso9660Reader::Open(ImageSource& source, std::unique_ptr<Iso9660Reader>& opened,
                           IsoLimits limits, std::uint64_t volume_sector) {
    opened.reset();
    std::unique_ptr<Iso9660Reader> reader(new Iso9660Reader(source, limits));
    std::uint64_t size = source.Size();
    reader->image_size_ = size;
    const std::uint64_t volume_start = volume_sector * SectorSize;
    std::vector<std::uint8_t> primary, joliet, descriptor(SectorSize);
    for (int i = 0; i < IsoLimits::MaxVolumeDescriptors; ++i) {
        std::uint64_t offset = volume_start + (16 + i) * SectorSize;
        if (offset + SectorSize > size) break;
        if (Status read = source.ReadAt(offset, descriptor); !read.ok()) {
            if (!primary.empty()) break;  // the volume can be read without the rest
            return UnusableImage("cannot read the image: " + read.detail());
        }
        if (std::memcmp(descriptor.data() + 1, "CD001", 5) != 0) break;
        std::uint8_t type = descriptor[0];
        if (type == 255) break;
        if (type == 1 && primary.empty()) primary = descriptor;
        const std::uint8_t* escape = descriptor.data() + descriptor_at::EscapeSequences;
        if (type == 2 && joliet.empty() && escape[0] == '%' && escape[1] == '/' &&
            (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E')) {
            joliet = descriptor;
        }
    }
    if (primary.empty()) {
        return UnusableImage(size < volume_start + 17 * SectorSize
                                 ? "not an ISO 9660 image (too short)"
                                 : "not an ISO 9660 image (no primary volume descriptor)");
    }
    std::uint32_t block_size = GetLe<2>(primary, descriptor_at::LogicalBlockSize);
    if (block_size != 512 && block_size != 1024 && block_size != 2048) {
        return UnusableImage("unsupported ISO 9660 block size " + std::to_string(block_size));
    }
    reader->block_size_ = block_size;
    const std::uint64_t volume_size =
        std::uint64_t(GetLe<4>(primary, descriptor_at::VolumeSpaceSize)) * block_size;
    // A volume that does not begin at the disc's start addresses its blocks from the disc's
    // start, as a drive reads them (a later session, an enhanced CD's data track: genisoimage
    // -C), or from its own start, as some writers master a track. The one whose root
    // directory's first record is that directory's "." record, of the same extent, is taken;
    // the volume's own start when neither is.
    reader->base_ = volume_start;
    if (volume_start != 0) {
        const std::uint64_t root =
            GetLe<4>(primary, descriptor_at::RootDirectoryRecord + record_at::Extent);
        for (const std::uint64_t base : {std::uint64_t(0), volume_start}) {
            std::array<std::uint8_t, 34> dot;
            const std::uint64_t at = root * block_size + base;
            if (at > size || size - at < dot.size() || !source.ReadAt(at, dot).ok()) continue;
            if (dot[record_at::Length] >= record_at::Name + 1 && dot[record_at::NameLength] == 1 &&
                dot[record_at::Name] == 0 && GetLe<4>(dot, record_at::Extent) == root) {
                reader->base_ = base;
                break;
            }
        }
    }
    // The volume's size counts from the disc's start, or, where it is smaller than that, from
    // the volume's own start.
    reader->volume_size_ = reader->base_ != 0 || volume_size > volume_start
                               ? reader->base_ + volume_size
                               : volume_start + volume_size;

    // The root of the tree whose names DOS is shown: the primary tree when it carries Rock
    // Ridge names (an SP entry opens the system use area of the root's first record, after an
    // XA record on CD-XA discs) or when there is no Joliet tree; the Joliet tree otherwise.
    auto make_root = [&](const std::vector<std::uint8_t>& volume_descriptor,
                         IsoEntry& root) -> Status {
        // Only the fields of the 34 bytes are read; some writers give the record in the
        // descriptor the length of the root's own "." record with its system use area.
        std::array<std::uint8_t, 34> bytes;
        std::copy_n(volume_descriptor.begin() + descriptor_at::RootDirectoryRecord, bytes.size(),
                    bytes.begin());
        if (bytes[0] > bytes.size()) bytes[0] = bytes.size();
        Record record;
        Status parsed = reader->ParseRecord(bytes, record);
        if (!parsed.ok()) return parsed;
        root = IsoEntry();
        root.directory = true;
        root.size = record.data_length;
        root.extents.push_back({record.data_offset, record.data_length});
        return reader->CheckExtent(record.data_offset, record.data_length, root.damage);
    };
    auto refuse = [&](const Status& why) {
        return UnusableImage(why.detail().ends_with(CutShort)
                                 ? "the image is truncated: it holds " + std::to_string(size) +
                                       " of the " + std::to_string(reader->volume_size_) +
                                       " bytes of its volume"
                                 : why.detail() + " (root directory)");
    };
    IsoEntry root;
    if (Status made = make_root(primary, root); !made.ok()) return refuse(made);
    std::vector<std::uint8_t> first(std::min<std::uint64_t>(root.size, SectorSize));
    Record dot;
    if (!first.empty() && source.ReadAt(root.extents[0].offset, first).ok() &&
        reader->ParseRecord(first, dot).ok()) {
        std::span<const std::uint8_t> system_use = dot.system_use;
        std::size_t xa =
            system_use.size() >= 14 && system_use[6] == 'X' && system_use[7] == 'A' ? 14 : 0;
        system_use = system_use.subspan(xa);
        if (system_use.size() >= 7 && system_use[0] == 'S' && system_use[1] == 'P' &&
            system_use[4] == 0xBE && system_use[5] == 0xEF) {
            reader->naming_ = IsoNaming::RockRidge;
            // The SP entry's skip count is taken from the start of the system use area, so it
            // covers the XA record where the writer counts it (genisoimage -XA writes 14);
            // some writers leave it 0 behind an XA record.
            reader->susp_skip_ = std::max<std::size_t>(xa, system_use[6]);
        }
    }
    if (reader->naming_ != IsoNaming::RockRidge && !joliet.empty() &&
        GetLe<2>(joliet, descriptor_at::LogicalBlockSize) == block_size) {
        IsoEntry joliet_root;
        if (make_root(joliet, joliet_root).ok()) {
            reader->naming_ = IsoNaming::Joliet;
            root = joliet_root;
        }
    }
    reader->root_ = root;
    IsoDirectory listing;
    if (Status read = reader->ReadDirectory(reader->root_, listing); !read.ok()) {
        return refuse(read);
    }
    opened = std::move(reader);
    return Status::Ok();
}

// What the records of one directory have given so far.
struct Iso9660Reader::Parse {
    std::vector<IsoEntry> entries;
    std::vector<std::uint8_t> last_identifier;  // of the last record: more extents follow it
    bool continues = false;                     // the last record said that more extents follow
    std::string last_file;  // the versionless name of the last file entry, for older versions
    std::uint64_t memory = 0;
};

Status Iso9660Reader::ParseRecords(std::span<const std::uint8_t> data, Parse& parse) {
    std::vector<IsoEntry>& entries = parse.entries;
    for (std::size_t pos = 0; pos < data.size();) {
        std::size_t sector_end =
            std::min<std::size_t>((pos / SectorSize + 1) * SectorSize, data.size());
        if (data[pos] == 0) {
            pos = sector_end;
            continue;
        }
        Record record;
        Status parsed = ParseRecord(data.subspan(pos, sector_end - pos), record);
        if (!parsed.ok()) return parsed;
        pos += record.length;
        if (record.name.size() == 1 && record.name[0] <= 1) continue;  // "." and ".."
        if (record.flags & 0x04) continue;  // an associated file: not a file of its own

        bool directory_flag = record.flags & 0x02;
        bool same_identifier = std::ranges::equal(record.name, parse.last_identifier);
        parse.last_identifier.assign(record.name.begin(), record.name.end());
        if (parse.continues && same_identifier && !entries.empty() && !entries.back().directory &&
            !directory_flag) {
            IsoEntry& file = entries.back();
            if (file.extents.size() >= IsoLimits::MaxExtentsPerFile) {
                return Damaged("file in too many extents");
            }
            file.extents.push_back({record.data_offset, record.data_length});
            file.size += record.data_length;
            if (file.zisofs_block_log != 0) file.damage = "compressed file in several extents";
            if (file.damage.empty()) {
                CheckExtent(record.data_offset, record.data_length, file.damage).ok();
            }
            parse.continues = record.flags & 0x80;
            parse.memory += sizeof(IsoExtent);
            continue;
        }
        parse.continues = record.flags & 0x80;

        // An ISO 9660 name loses its version and the dot that ends a name without an
        // extension; a Joliet name only its version, since a dot there is the file's own.
        std::string name =
            naming_ == IsoNaming::Joliet
                ? WithoutVersion(FromUtf16(record.name))
                : WithoutVersion(std::string(record.name.begin(), record.name.end()));
        // Older versions of a file follow its newest one directly (names are sorted); DOS sees
        // only the newest.
        if (naming_ != IsoNaming::RockRidge && !directory_flag) {
            if (!parse.last_file.empty() && parse.last_file == name) continue;
            parse.last_file = name;
        } else {
            parse.last_file.clear();
        }
        // A Rock Ridge entry without a name entry is seen under its ISO 9660 name, likewise.
        if (naming_ != IsoNaming::Joliet && !name.empty() && name.back() == '.') name.pop_back();

        IsoEntry entry;
        entry.long_name = std::move(name);
        entry.directory = directory_flag;
        entry.hidden = record.flags & 0x01;
        entry.size = record.data_length;
        entry.extents.push_back({record.data_offset, record.data_length});
        CheckExtent(record.data_offset, record.data_length, entry.damage).ok();
        if (record.interleaved) entry.damage = "interleaved file";
        if (naming_ == IsoNaming::RockRidge) {
            RockRidge rock_ridge = ParseRockRidge(record.system_use);
            if (rock_ridge.relocated) continue;  // shown where its child link is, not here
            if (!rock_ridge.name.empty()) entry.long_name = rock_ridge.name;
            if (rock_ridge.child_link) {
                entry.damage.clear();
                if (!ChildDirectory(*rock_ridge.child_link, entry).ok()) {
                    entry.damage = "broken link to a moved directory";
                }
            }
            if (rock_ridge.compressed && !entry.directory) {
                if (!rock_ridge.zisofs) {
                    if (entry.damage.empty()) entry.damage = "file compressed in an unknown way";
                } else {
                    entry.zisofs_block_log = rock_ridge.block_log;
                    entry.size = rock_ridge.size;
                }
            }
        }
        parse.memory += EntryMemory + 2 * entry.long_name.size();
        if (parse.memory > limits_.directory_memory) {
            return Damaged("directory too large for memory");
        }
        entries.push_back(std::move(entry));
    }
    return Status::Ok();
}

Status Iso9660Reader::ReadDirectory(const IsoEntry& dir, IsoDirectory& directory) {
    directory = IsoDirectory();
    if (!dir.damage.empty()) return Damaged(dir.damage);
    if (dir.extents.size() != 1) return Damaged("directory in several extents");
    std::string damage;
    if (Status in = CheckExtent(dir.extents[0].offset, dir.size, damage); !in.ok()) return in;

    // The records are read a run of sectors at a time (records never cross a sector), so that
    // the memory taken is that of the entries, not of the records.
    constexpr std::uint64_t RunBytes = 32 * SectorSize;
    Parse parse;
    std::vector<std::uint8_t> data;
    for (std::uint64_t done = 0; done < dir.size; done += data.size()) {
        data.resize(std::min(RunBytes, dir.size - done));
        if (Status read = source_.ReadAt(dir.extents[0].offset + done, data); !read.ok()) {
            return read;
        }
        if (Status parsed = ParseRecords(data, parse); !parsed.ok()) return parsed;
    }

    std::vector<IsoEntry>& entries = directory.entries;
    entries = std::move(parse.entries);
    directory.memory = parse.memory;
    AssignDosNames(
        entries.size(), [&](std::size_t i) -> std::string_view { return entries[i].long_name; },
        [&](std::size_t i, std::string_view dos) { entries[i].name = dos; });
    directory.by_name.resize(entries.size());
    std::iota(directory.by_name.begin(), directory.by_name.end(), 0u);
    std::sort(directory.by_name.begin(), directory.by_name.end(),
              [&](std::uint32_t a, std::uint32_t b) { return entries[a].name < entries[b].name; });
    return Status::Ok();
}

Status Iso9660Reader::ReadFile(const IsoEntry& file, std::uint64_t offset,
                               std::span<std::uint8_t> buffer, std::size_t& got) {
    got = 0;
    if (!file.damage.empty()) return Damaged(file.damage);
    if (file.zisofs_block_log != 0) {
        const IsoExtent& stored = file.extents[0];
        return ReadZisofs(source_, {stored.offset, stored.length, file.size, file.zisofs_block_log},
                          offset, buffer, got, zisofs_cache_);
    }
    std::uint64_t start = 0;  // offset in the file of the current extent
    for (const IsoExtent& extent : file.extents) {
        if (got == buffer.size()) break;
        std::uint64_t at = offset + got;
        if (at < start + extent.length) {
            std::uint64_t within = at - start;
            std::size_t count =
                std::min<std::uint64_t>(buffer.size() - got, extent.length - within);
            Status read = source_.ReadAt(extent.offset + within, buffer.subspan(got, count));
            if (!read.ok()) return read;
            got += count;
        }
        start += extent.length;
    }
    return Status::Ok();
}

}  // namespace platform
