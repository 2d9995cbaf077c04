// CRC-32 through zlib, whose crc32_z takes lengths of any size.
#include "platform/checksum.h"

#include <zlib.h>

namespace platform {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return crc;
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace platform
