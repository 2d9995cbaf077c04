// The checksum of file contents that the journal of the BBS update records: CRC-32 with the
// polynomial of zip and Ethernet, computed by libdeflate (with the carry-less multiply of
// the processor where it has one: about 12 GB/s, where a byte-at-a-time table gives 0.6 and
// zlib 3.5).
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// The CRC-32 of `bytes`, going on from `crc` (0 to start): the CRC of two pieces chained is
// that of the pieces joined.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace platform
