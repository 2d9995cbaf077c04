// The index record's codec.
#include "bbsformat/index_record.h"

#include <algorithm>

#include "platform/base/little_endian.h"

namespace bbsformat {

namespace {

// Builds the record in place: the name is trimmed and cut to 13 bytes, then laid over a field
// already filled with blanks.
constexpr std::size_t EntryNameWidth = 13;

}  // namespace

void EncodeIndexRecord(std::string_view name, std::span<std::uint8_t, IndexRecordLength> record) {
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string_view::npos ? std::string_view() : name.substr(first);
    // For an empty name npos + 1 wraps to 0, so it stays empty.
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    name = name.substr(0, EntryNameWidth);

    platform::PutLe<2>(record, 0, 0);  // LeadWord
    std::fill(record.begin() + 2, record.end(), ' ');
    std::copy(name.begin(), name.end(), record.begin() + 2);
    // A.TXT gets its NUL at offset 7; a 13-byte name has none.
    if (name.size() < EntryNameWidth) record[2 + name.size()] = 0;
}

}  // namespace bbsformat
