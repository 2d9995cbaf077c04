#include "platform/checksum.h"

#include <libdeflate.h>

namespace platform {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // libdeflate takes a null buffer (what an empty span may hold) for a request of the
    // starting value and gives 0 whatever `crc` is.
    if (bytes.empty()) return crc;
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace platform
