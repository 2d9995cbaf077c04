// The byte-level image writer of the tests. Numbers are written in both byte orders, as ISO
// 9660 stores them; dates, path tables and error codes are left zero (the reader uses none).
#include "support/iso_builder.h"

#include <algorithm>

namespace testing_support {
namespace {

// Logical blocks have this size too, so block numbers and sector numbers are the same thing in
// these images.
constexpr std::size_t Sector = 2048;

// Overwrites eight existing bytes, little-endian first and then big-endian: 0x12 becomes 12 00 00
// 00 00 00 00 12.
void PutBoth32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = char(value >> (8 * i));
        out[at + 7 - i] = char(value >> (8 * i));
    }
}

// The same in four bytes: 2,048 (0x0800) becomes 00 08 08 00.
void PutBoth16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = out[at + 3] = char(value & 0xFF);
    out[at + 1] = out[at + 2] = char(value >> 8);
}

// A directory record: 33 bytes of fields, the identifier, a pad byte after an even-length
// identifier, the system use area.
std::string Record(std::uint32_t block, std::uint32_t length, bool directory,
                   std::string_view identifier, std::string_view system_use) {
    // The pad makes the part before the system use area even: 9 identifier bytes give 33 + 9 = 42,
    // and 8 give 33 + 8 + 1 = 42.
    std::size_t pad = identifier.size() % 2 == 0 ? 1 : 0;
    std::string record(33 + identifier.size() + pad, '\0');
    // The length is a single byte that counts the system use area as well, so a whole record may
    // not exceed 255 bytes.
    record[0] = char(record.size() + system_use.size());
    PutBoth32(record, 2, block);
    PutBoth32(record, 10, length);
    record[25] = directory ? 2 : 0;
    PutBoth16(record, 28, 1);
    record[32] = char(identifier.size());
    record.replace(33, identifier.size(), identifier);
    return record.append(system_use);
}

// Records packed into sectors: a record that does not fit in what is left of a sector starts
// the next one.
std::string Pack(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& record : records) {
        // On a sector boundary `left` is a full 2,048, so nothing is padded. With 2,040 bytes
        // written, a 42-byte record finds 8 left; they stay zero and the record starts at 2,048.
        std::size_t left = Sector - bytes.size() % Sector;
        if (record.size() > left) bytes.append(left, '\0');
        bytes += record;
    }
    // Rounds up to whole sectors, so 2,050 bytes become 4,096. The result's size is what the
    // directory's own record must state.
    bytes.resize((bytes.size() + Sector - 1) / Sector * Sector, '\0');
    return bytes;
}

struct Placed {
    std::uint32_t block = 0;
    std::uint32_t size = 0;
};

// The records of a directory at `self` whose parent is at `parent`.
std::vector<std::string> DirectoryRecords(Placed self, Placed parent,
                                          std::string_view dot_system_use,
                                          const std::vector<IsoRecordLayout>& entries,
                                          const std::vector<Placed>& places) {
    // Identifier byte 0 names the directory itself and byte 1 its parent. The first is built with
    // an explicit length, because a "\0" literal would turn into an empty view.
    std::vector<std::string> records{
        Record(self.block, self.size, true, std::string(1, '\0'), dot_system_use),
        Record(parent.block, parent.size, true, "\1", "")};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        records.push_back(Record(places[i].block, places[i].size, entries[i].directory,
                                 entries[i].identifier, entries[i].system_use));
    }
    return records;
}

std::string Descriptor(std::uint8_t type, std::uint32_t volume_blocks, Placed root) {
    std::string descriptor(Sector, '\0');
    descriptor[0] = char(type);
    descriptor.replace(1, 5, "CD001");
    descriptor[6] = 1;
    // The set terminator needs no more than its type, the standard identifier and the version.
    if (type == 255) return descriptor;
    std::fill(descriptor.begin() + 8, descriptor.begin() + 72, ' ');
    // This escape sequence marks the supplementary descriptor as Joliet, with names in UCS-2 level
    // 3.
    if (type == 2) descriptor.replace(88, 3, "%/E");
    PutBoth32(descriptor, 80, volume_blocks);
    PutBoth16(descriptor, 120, 1);
    PutBoth16(descriptor, 124, 1);
    PutBoth16(descriptor, 128, Sector);
    // The field is exactly 34 bytes: 33 of fixed fields and the one-byte identifier, with no pad.
    // Any other length would shift the rest of the descriptor.
    descriptor.replace(156, 34, Record(root.block, root.size, true, std::string(1, '\0'), ""));
    descriptor[881] = 1;
    return descriptor;
}

}  // namespace

std::string SuspEntry(std::string_view signature, std::string_view body) {
    std::string entry(signature);
    // The length byte counts the four header bytes, so a 3-byte body gives 7 and a body may hold
    // at most 251 bytes.
    entry += char(4 + body.size());
    entry += char(1);
    return entry.append(body);
}

std::string Ucs2(std::string_view name) {
    std::string bytes;
    for (char c : name) {
        bytes += '\0';
        bytes += c;
    }
    return bytes;
}

// Plans all positions first, then fills a zeroed image in place. Without Joliet the descriptors
// take sectors 16 and 17 and the root starts at 18. With Joliet they take 16 to 18, the empty
// primary root is at 19 and the Joliet root starts at 20. File data follows in directory order.
std::string BuildIso(const IsoLayout& layout) {
    const std::uint32_t descriptors = layout.joliet ? 3 : 2;
    std::vector<Placed> places(layout.root.size());
    // Sizes first (a record's length does not depend on where things are), then places.
    const std::uint32_t tree_size = std::uint32_t(
        Pack(DirectoryRecords({}, {}, layout.root_system_use, layout.root, places)).size());
    Placed primary{16 + descriptors, layout.joliet ? std::uint32_t(Sector) : tree_size};
    Placed tree = primary;
    std::uint32_t next = primary.block + primary.size / Sector;
    if (layout.joliet) {
        tree = {next, tree_size};
        next += tree_size / Sector;
    }
    for (std::size_t i = 0; i < layout.root.size(); ++i) {
        const IsoRecordLayout& entry = layout.root[i];
        std::uint32_t size = entry.directory ? Sector : std::uint32_t(entry.data.size());
        // An empty file gets block 0 and uses no sector; a 3,000-byte file uses (3,000 + 2,047) /
        // 2,048 = 2. Subdirectories are empty, so one sector holds their two records.
        places[i] = {size == 0 ? 0 : next, size};
        next += std::uint32_t((size + Sector - 1) / Sector);
    }

    // `next` is now the first block after the last file, which makes it both the image's length
    // and the volume size in the descriptors.
    std::string image(std::size_t(next) * Sector, '\0');
    image.replace(16 * Sector, Sector, Descriptor(1, next, primary));
    if (layout.joliet) image.replace(17 * Sector, Sector, Descriptor(2, next, tree));
    image.replace((15 + descriptors) * Sector, Sector, Descriptor(255, 0, {}));
    if (layout.joliet) {
        std::string empty = Pack(DirectoryRecords(primary, primary, "", {}, {}));
        image.replace(primary.block * Sector, empty.size(), empty);
    }
    std::string root =
        Pack(DirectoryRecords(tree, tree, layout.root_system_use, layout.root, places));
    image.replace(tree.block * Sector, root.size(), root);
    for (std::size_t i = 0; i < layout.root.size(); ++i) {
        const IsoRecordLayout& entry = layout.root[i];
        std::string bytes =
            entry.directory ? Pack(DirectoryRecords(places[i], tree, "", {}, {})) : entry.data;
        // The replaced length equals the inserted length, so nothing moves; for an empty file at
        // block 0 this changes nothing.
        image.replace(std::size_t(places[i].block) * Sector, bytes.size(), bytes);
    }
    return image;
}

std::uint32_t Edc(std::string_view bytes) {
    std::uint32_t edc = 0;
    for (unsigned char byte : bytes) {
        edc ^= byte;
        // Works from the low bit up, with a zero start and no final inversion. The single byte
        // 0x80 shifts down to 1 in seven steps, and the eighth gives 0xD8018001.
        for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ (edc & 1 ? 0xD8018001u : 0);
    }
    return edc;
}

std::string WithSubchannel(std::string_view raw) {
    std::string out;
    for (std::size_t at = 0; at < raw.size(); at += 2352) {
        out += raw.substr(at, 2352);
        // The filler depends on the sector number, from 0x40 to 0x5F and then again: sector 33
        // gets 0x41.
        out += std::string(96, char(0x40 | (at / 2352 % 32)));
    }
    return out;
}

std::string Mode2Sectors2336(std::string_view raw) {
    std::string out;
    for (std::size_t at = 0; at < raw.size(); at += 2352) out += raw.substr(at + 16, 2336);
    return out;
}

std::string RawSectors(std::string_view image, RawMode mode, std::int64_t first_address) {
    // The 12 sync bytes and 4 header bytes come before the data; mode 2 form 1 adds an 8-byte
    // subheader.
    const std::size_t data_at = mode == RawMode::Mode1 ? 16 : 24;
    // Binary-coded decimal for values up to 99: 59 becomes 5 * 16 + 9 = 0x59.
    auto bcd = [](unsigned value) { return char(value / 10 * 16 + value % 10); };
    std::string raw;
    raw.reserve(image.size() / Sector * 2352);
    for (std::size_t block = 0; block * Sector < image.size(); ++block) {
        std::string sector(2352, '\0');
        std::fill(sector.begin() + 1, sector.begin() + 11, '\xFF');
        // Addresses count from 00:02:00, which is 150 sectors at 75 a second. Address 10,000 gives
        // frame 10,150, so the header reads 02:15:25.
        const auto frame = static_cast<unsigned>(first_address + std::int64_t(block) + 150);
        sector[12] = bcd(frame / 75 / 60);
        sector[13] = bcd(frame / 75 % 60);
        sector[14] = bcd(frame % 75);
        sector[15] = mode == RawMode::Mode1 ? 1 : 2;
        if (mode == RawMode::Mode2Form1) sector[18] = sector[22] = 0x08;  // submode: data
        sector.replace(data_at, Sector, image.substr(block * Sector, Sector));
        // The EDC: of bytes 0 to 2,063 in mode 1, of 16 to 2,071 in mode 2 form 1.
        const std::size_t from = mode == RawMode::Mode1 ? 0 : 16, edc_at = data_at + Sector;
        // Must follow the header and data writes, since it sums over them.
        std::uint32_t edc = Edc(std::string_view(sector).substr(from, edc_at - from));
        for (int i = 0; i < 4; ++i) sector[edc_at + i] = char(edc >> (8 * i));
        raw += sector;
    }
    return raw;
}

}  // namespace testing_support

namespace testing_support {
namespace {

// Appends to `out`, unlike the PutBoth functions, which write in place; 0x0102 in width 4 gives 00
// 00 01 02.
void PutBe(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out += char(value >> (8 * i));
}

void PutLe(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += char(value >> (8 * i));
}

std::string Chunk(std::string_view name, const std::string& body) {
    std::string chunk(name);
    // The length covers the body alone, without the 8 bytes of name and length.
    PutBe(chunk, body.size(), 4);
    return chunk + body;
}

}  // namespace

std::string NeroImage(const std::vector<ContainerTrack>& tracks, int version, bool dao) {
    const int wide = version == 2 ? 8 : 4;
    std::string image, list;
    if (dao) {
        list = std::string(4, '\0') + std::string(14, '\0') + std::string(2, '\0');
        list += char(1);
        list += char(tracks.size());
    }
    std::uint32_t lba = 0;
    for (const ContainerTrack& track : tracks) {
        const std::uint64_t start = image.size();
        image += track.bytes;
        if (dao) {
            list += std::string(12, '\0');
            PutBe(list, track.sector_size, 2);
            list += char(track.mode);
            list += std::string(3, '\0');
            // Three file offsets: the track's start, its index 1 and its end. A pregap of 150
            // sectors of 2,048 bytes puts index 1 at 307,200 bytes past the start.
            PutBe(list, start, wide);
            PutBe(list, start + std::uint64_t(track.pregap) * track.sector_size, wide);
            PutBe(list, image.size(), wide);
        } else {
            PutBe(list, start, wide);
            PutBe(list, track.bytes.size(), wide);
            PutBe(list, track.mode, 4);
            PutBe(list, lba, 4);
            PutBe(list, 0, 4);
        }
        lba += std::uint32_t(track.bytes.size() / track.sector_size);
    }
    // The footer points back to this offset, where the first chunk begins, so it is taken before
    // any chunk is appended.
    const std::uint64_t chunks = image.size();
    image += Chunk("SINF", std::string("\0\0\0\1", 4));
    image += Chunk(dao ? (version == 2 ? "DAOX" : "DAOI") : (version == 2 ? "ETN2" : "ETNF"), list);
    image += Chunk("END!", "");
    if (version == 2) {
        image += "NER5";
        PutBe(image, chunks, 8);
    } else {
        image += "NERO";
        PutBe(image, chunks, 4);
    }
    return image;
}

std::string AlcoholDescriptor(const std::vector<ContainerTrack>& tracks,
                              const std::string& image_name) {
    constexpr std::size_t Header = 92, Session = 24, Block = 80;
    const std::size_t blocks = 3 + tracks.size();
    // Offsets are worked out ahead because earlier parts point to later ones. One track gives 4
    // blocks, extras at 92 + 24 + 320 = 436, the footer at 444 and the name at 460.
    const std::size_t extras = Header + Session + blocks * Block;
    const std::size_t footer = extras + tracks.size() * 8;
    std::string mds = "MEDIA DESCRIPTOR";
    mds += std::string("\x01\x05", 2);
    PutLe(mds, 0, 2);  // a CD
    PutLe(mds, 1, 2);  // one session
    mds.resize(80, '\0');
    PutLe(mds, Header, 4);
    mds.resize(Header, '\0');
    // The session: its start, end, number, blocks, lead-in blocks, first and last track.
    PutLe(mds, std::uint64_t(-150) & 0xFFFFFFFF, 4);
    PutLe(mds, 0, 4);
    PutLe(mds, 1, 2);
    mds += char(blocks);
    mds += char(3);
    PutLe(mds, 1, 2);
    PutLe(mds, tracks.size(), 2);
    PutLe(mds, 0, 4);
    PutLe(mds, Header + Session, 4);
    // The lead-in entries come before the tracks and are counted in `blocks`; they hold nothing
    // but their point number.
    for (int point : {0xA0, 0xA1, 0xA2}) {
        std::string block(Block, '\0');
        block[4] = char(point);
        mds += block;
    }
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::string block;
        block += char(tracks[i].mode);
        block += char(tracks[i].sector_size == 2448 ? 8 : 0);
        block += char(tracks[i].mode == 0xA9 ? 0x10 : 0x14);
        block += char(0);
        block += char(i + 1);
        block.resize(12, '\0');
        PutLe(block, extras + i * 8, 4);
        PutLe(block, tracks[i].sector_size, 2);
        block.resize(36, '\0');
        // With 300 sectors of 2,352 bytes before it, a track has offset 705,600 and start sector
        // 300.
        PutLe(block, offset / tracks[i].sector_size, 4);
        PutLe(block, offset, 8);
        PutLe(block, 1, 4);
        PutLe(block, footer, 4);
        block.resize(Block, '\0');
        mds += block;
        offset += tracks[i].bytes.size();
    }
    // Eight bytes a track, in track order, to match the `extras + i * 8` pointers written above.
    for (const ContainerTrack& track : tracks) {
        PutLe(mds, track.pregap, 4);
        PutLe(mds, track.bytes.size() / track.sector_size, 4);
    }
    // The footer is 16 bytes long, so the name it points to follows directly, ended by a zero
    // byte.
    PutLe(mds, footer + 16, 4);
    PutLe(mds, 0, 4);
    PutLe(mds, 0, 8);
    return mds + image_name + '\0';
}

}  // namespace testing_support
