// The zisofs reader: the header checked against the ZF entry, the two pointers of a block read
// when the block is needed, the block uncompressed with zlib into a buffer of its exact size.
#include "platform/cdimage/zisofs.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/little_endian.h"

namespace platform {
namespace {

constexpr std::uint8_t Magic[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
constexpr std::uint64_t HeaderSize = 16;

Status Damaged(const std::string& what) {
    return Status::Error(DiskMediaError, "damaged CD image: compressed file with " + what);
}

// The length is tested before the read, so the 16 bytes fetched here always belong to this file's
// own data.
Status CheckHeader(ImageSource& source, const ZisofsFile& file) {
    std::uint8_t header[HeaderSize];
    if (file.data_length < HeaderSize) return Damaged("no header");
    if (Status read = source.ReadAt(file.data_offset, header); !read.ok()) return read;
    if (std::memcmp(header, Magic, sizeof Magic) != 0) return Damaged("a bad header");
    // The size field has 32 bits, so a file whose directory record gives 4 GiB or more never
    // matches. Byte 12 must be 4, which is 16 bytes in 4-byte words.
    if (GetLe<4>(header, 8) != file.size || header[12] != HeaderSize / 4 ||
        header[13] != file.block_log) {
        return Damaged("a header that does not match its directory record");
    }
    return Status::Ok();
}

// Uncompresses block `block` of `file` into cache.bytes.
Status ReadBlock(ImageSource& source, const ZisofsFile& file, std::uint64_t block,
                 std::vector<std::uint8_t>& bytes) {
    const std::uint64_t block_size = std::uint64_t(1) << file.block_log;
    // Rounds up so that a short last block counts: 100,000 bytes in blocks of 32,768 make 4
    // blocks, and with 5 pointers the table ends at 16 + 20 = 36.
    const std::uint64_t blocks = (file.size + block_size - 1) / block_size;
    const std::uint64_t table_end = HeaderSize + 4 * (blocks + 1);
    if (table_end > file.data_length) return Damaged("its block table cut short");
    std::uint8_t pointers[8];
    if (Status read = source.ReadAt(file.data_offset + HeaderSize + 4 * block, pointers);
        !read.ok()) {
        return read;
    }
    // A block has no stored length: it ends where the next pointer begins, which is why the table
    // needs one pointer more than there are blocks.
    const std::uint64_t start = GetLe<4>(pointers, 0), end = GetLe<4>(pointers, 4);
    // A stream longer than twice its block is not what zlib makes of any data.
    if (start < table_end || end < start || end > file.data_length ||
        end - start > 2 * block_size) {
        return Damaged("a block outside its data");
    }
    // The last block holds only what is left, in the example 100,000 - 98,304 = 1,696 bytes. The
    // subtraction cannot wrap, since ReadZisofs asks only for blocks that start before the file's
    // end.
    bytes.assign(std::min(block_size, file.size - block * block_size), 0);
    if (start == end) return Status::Ok();
    std::vector<std::uint8_t> stream(end - start);
    if (Status read = source.ReadAt(file.data_offset + start, stream); !read.ok()) return read;
    // zlib takes the buffer's capacity in `length` and puts the count written there. A stream that
    // ends early still gives Z_OK, so the count is compared as well.
    uLongf length = bytes.size();
    if (::uncompress(bytes.data(), &length, stream.data(), stream.size()) != Z_OK ||
        length != bytes.size()) {
        bytes.clear();
        return Damaged("a damaged block");
    }
    return Status::Ok();
}

}  // namespace

Status ReadZisofs(ImageSource& source, const ZisofsFile& file, std::uint64_t offset,
                  std::span<std::uint8_t> buffer, std::size_t& got, ZisofsBlockCache& cache) {
    got = 0;
    if (offset >= file.size || buffer.empty()) return Status::Ok();
    // The header is read again only for another file or an empty cache; `cache.file` is set once
    // the check has passed.
    if (cache.file != file || cache.bytes.empty()) {
        cache.bytes.clear();
        if (Status checked = CheckHeader(source, file); !checked.ok()) return checked;
        cache.file = file;
    }
    // When a later block fails, `got` still counts the bytes copied from the blocks before it.
    while (got < buffer.size() && offset + got < file.size) {
        const std::uint64_t at = offset + got;
        const std::uint64_t block = at >> file.block_log;
        if (cache.bytes.empty() || cache.block != block) {
            cache.bytes.clear();
            if (Status read = ReadBlock(source, file, block, cache.bytes); !read.ok()) {
                return read;
            }
            cache.block = block;
        }
        // With blocks of 32,768, offset 40,000 is byte 7,232 of block 1. A read of 30,000 bytes
        // takes 25,536 there and the other 4,464 from block 2.
        const std::uint64_t within = at - (block << file.block_log);
        const std::size_t count =
            std::min<std::uint64_t>(buffer.size() - got, cache.bytes.size() - within);
        std::copy_n(cache.bytes.begin() + within, count, buffer.begin() + got);
        got += count;
    }
    return Status::Ok();
}

}  // namespace platform
