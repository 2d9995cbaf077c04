// Files stored compressed in the zisofs format, which Rock Ridge images mark with a ZF entry in
// the file's record. The file's data on the image: a 16-byte header (0 the magic number
// 37 E4 53 96 C9 DB D6 07, 8 the uncompressed size (4), 12 the header size in 4-byte words,
// 13 log2 of the block size, 2 bytes reserved), a table of block pointers (one more than there
// are blocks, 4 bytes each, offsets from the start of the file's data), then each block as a
// zlib stream. Two equal pointers stand for a block of zeros.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/status.h"
#include "platform/cdimage/image_source.h"

namespace platform {

// A compressed file: where its data lies in the image, how long it is there and uncompressed,
// and log2 of its block size (from the ZF entry).
struct ZisofsFile {
    std::uint64_t data_offset = 0;
    std::uint64_t data_length = 0;
    std::uint64_t size = 0;
    int block_log = 0;
    bool operator==(const ZisofsFile&) const = default;
};

// Log2 of the block sizes that writers use and readers accept.
constexpr int MinZisofsBlockLog = 15;
constexpr int MaxZisofsBlockLog = 17;

// The last block read uncompressed, so that reads smaller than a block uncompress it once.
struct ZisofsBlockCache {
    ZisofsFile file;  // whose block it is; its header has been checked
    std::uint64_t block = 0;
    std::vector<std::uint8_t> bytes;  // empty: none
};

// Reads up to buffer.size() bytes of the uncompressed `file` from `offset`; `got` is less at its
// end. 72 when the header does not match the ZF entry, a block pointer lies outside the file's
// data, or a block does not uncompress to exactly its size: no wrong byte is ever returned.
// REQUIRES: the file's data lies inside the image; block_log within the accepted range.
Status ReadZisofs(ImageSource& source, const ZisofsFile& file, std::uint64_t offset,
                  std::span<std::uint8_t> buffer, std::size_t& got, ZisofsBlockCache& cache);

}  // namespace platform
