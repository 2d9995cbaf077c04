// Unsigned numbers of 2, 4 or 8 bytes stored low byte first: the byte order of every binary
// format Zapok reads or writes (the words of FAREA.DAT and the index records, the journal, the
// structures of CD images). Numbers are read and written byte by byte, never through casts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace platform {

// The unsigned type of a number of `Width` bytes.
template <std::size_t Width>
using LeNumber = std::conditional_t<Width == 2, std::uint16_t,
                                    std::conditional_t<Width == 4, std::uint32_t, std::uint64_t>>;

// The `Width`-byte number at offset `at` of `bytes`. REQUIRES: at + Width <= bytes.size().
template <std::size_t Width>
LeNumber<Width> GetLe(std::span<const std::uint8_t> bytes, std::size_t at) {
    static_assert(Width == 2 || Width == 4 || Width == 8);
    LeNumber<Width> value = 0;
    for (std::size_t i = Width; i-- > 0;) {
        value = static_cast<LeNumber<Width>>(value << 8 | bytes[at + i]);
    }
    return value;
}

// Writes `value` as `Width` bytes at offset `at` of `bytes`. REQUIRES: at + Width <= bytes.size().
template <std::size_t Width>
void PutLe(std::span<std::uint8_t> bytes, std::size_t at, LeNumber<Width> value) {
    static_assert(Width == 2 || Width == 4 || Width == 8);
    for (std::size_t i = 0; i < Width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace platform
