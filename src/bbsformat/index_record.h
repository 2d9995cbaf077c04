// The index file of a file area: one 15-byte index record per ordinary file of the area's
// directory on the CD, in the order of the directory search.
//
// Index record: offset 0, 2 bytes, a 16-bit little-endian word, always 0; offset 2, 13 bytes,
// the file's bare name (blanks at both ends removed), one NUL, then blanks up to 13 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bbsformat {

inline constexpr std::uint32_t IndexRecordLength = 15;

// Writes the index record of the file `name` into `record`.
void EncodeIndexRecord(std::string_view name, std::span<std::uint8_t, IndexRecordLength> record);

}  // namespace bbsformat
