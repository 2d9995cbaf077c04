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

}  // namespace
}  // namespace platform
