// The journal's checksum: the CRC-32 of zip, so that journals written before stay readable,
// and chained over pieces as the files are read and written block by block.
#include "platform/disk/checksum.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace platform {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ChecksumTest, ZipCrcChainedOverPieces) {
    EXPECT_EQ(Crc32(0, Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, {}), 0u);
    EXPECT_EQ(Crc32(Crc32(Crc32(0, Bytes("1234")), {}), Bytes("56789")), 0xCBF43926u);
}

// The CRC bit by bit, as the polynomial defines it.
std::uint32_t BitwiseCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    crc = ~crc;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The fast code takes other paths by length and alignment (a head before the first aligned
// block, folds of 64 and 256 bytes, a tail): every length up to a few blocks, at every
// alignment, and pieces chained at odd places, must give the bitwise figure.
TEST(ChecksumTest, EveryLengthAndAlignmentGivesTheBitwiseCrc) {
    std::vector<std::uint8_t> bytes(3 << 20);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t start = 0; start < 64; start += 7) {
        for (std::size_t length = 0; length <= 1100; ++length) {
            const auto piece = all.subspan(start, length);
            ASSERT_EQ(Crc32(0, piece), BitwiseCrc32(0, piece)) << start << " + " << length;
        }
    }
    const std::uint32_t whole = BitwiseCrc32(0, all);
    EXPECT_EQ(Crc32(0, all), whole);
    for (std::size_t cut : {std::size_t{1}, std::size_t{4093}, std::size_t{65537},
                            std::size_t{(1 << 20) + 3}, bytes.size() - 5}) {
        EXPECT_EQ(Crc32(Crc32(0, all.first(cut)), all.subspan(cut)), whole) << cut;
    }
}

}  // namespace
}  // namespace platform
