// The journal's codec.
#include "bbsformat/journal.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/base/little_endian.h"

namespace bbsformat {

namespace {

using platform::Crc32;
using platform::GetLe;
using platform::PutLe;

// The eight characters are stored without a terminator and end right where JournalVersionOffset
// begins; a longer text would be partly overwritten by the version word.
constexpr std::string_view Magic = "ZAPOKJNL";
// Each record ends with its CRC-32: the part of the history comes after the other two, and the
// record without it is that much shorter.
static_assert(JournalHistoryOffset == JournalUsersOffset + JournalPairLength &&
              JournalCrcOffset == JournalHistoryOffset + JournalPairLength &&
              JournalRecordLength == JournalCrcOffset + 4 &&
              JournalRecordLengthWithoutHistory == JournalHistoryOffset + 4);
// Versions 1 and 2 share one record layout, so only the version word and the number of copies tell
// them apart: a journal of 70 bytes is version 1, one of 4096 + 70 = 4166 bytes version 2.
constexpr std::uint16_t SingleRecordVersion = 1;
constexpr std::uint16_t VersionWithoutHistory = 2;
constexpr std::uint16_t Version = 3;

// The length of the record of `version`: 0 for a version that is not known.
std::size_t RecordLength(std::uint16_t version) {
    if (version == Version) return JournalRecordLength;
    if (version == VersionWithoutHistory || version == SingleRecordVersion) {
        return JournalRecordLengthWithoutHistory;
    }
    return 0;
}

// REQUIRES: a known version. For any other the length is 0, and both the copy of the magic and
// length - 4 would leave the buffer.
std::vector<std::uint8_t> EncodeRecord(const Journal& journal, std::uint16_t version) {
    const std::size_t length = RecordLength(version);
    // The bytes start as zero, which supplies the two unused bytes at the end of each pair; the
    // checksum covers them too.
    std::vector<std::uint8_t> bytes(length);
    std::copy(Magic.begin(), Magic.end(), bytes.begin());
    PutLe<2>(bytes, JournalVersionOffset, version);
    // This order is the order on disk and must match the list in DecodeRecord. The history comes
    // last, so the older records are laid out alike up to offset 66.
    std::vector<const JournalPair*> pairs = {&journal.farea, &journal.users};
    if (version == Version) pairs.push_back(&journal.history);
    std::size_t at = JournalFareaOffset;
    for (const JournalPair* pair : pairs) {
        PutLe<2>(bytes, at + JournalPresentOffset, pair->present ? 1 : 0);
        PutLe<8>(bytes, at + JournalOldLengthOffset, pair->before.length);
        PutLe<4>(bytes, at + JournalOldCrcOffset, pair->before.crc);
        PutLe<8>(bytes, at + JournalNewLengthOffset, pair->after.length);
        PutLe<4>(bytes, at + JournalNewCrcOffset, pair->after.crc);
        at += JournalPairLength;  // after 2 bytes of zero
    }
    // The checksum has to be computed last, once every field is in place: over 94 bytes in version
    // 3, over 66 in the older ones.
    PutLe<4>(bytes, length - 4, Crc32(0, std::span(bytes).first(length - 4)));
    return bytes;
}

// The record of `version` at the start of `bytes`, which holds at least its length.
std::optional<Journal> DecodeRecord(std::span<const std::uint8_t> bytes, std::uint16_t version) {
    const std::size_t length = RecordLength(version);
    if (!std::equal(Magic.begin(), Magic.end(), bytes.begin())) return std::nullopt;
    if (GetLe<2>(bytes, JournalVersionOffset) != version) return std::nullopt;
    // No field is taken before the checksum matches, so a partly written copy is refused as a
    // whole.
    if (GetLe<4>(bytes, length - 4) != Crc32(0, bytes.first(length - 4))) return std::nullopt;
    Journal journal;
    std::vector<JournalPair*> pairs = {&journal.farea, &journal.users};
    // For the older versions the history keeps its defaults and so reads as not present.
    if (version == Version) pairs.push_back(&journal.history);
    std::size_t at = JournalFareaOffset;
    for (JournalPair* pair : pairs) {
        const std::uint16_t present = GetLe<2>(bytes, at + JournalPresentOffset);
        // A flag other than 0 or 1 refuses the record even under a matching checksum.
        if (present > 1) return std::nullopt;
        pair->present = present == 1;
        pair->before = {GetLe<8>(bytes, at + JournalOldLengthOffset),
                        GetLe<4>(bytes, at + JournalOldCrcOffset)};
        pair->after = {GetLe<8>(bytes, at + JournalNewLengthOffset),
                       GetLe<4>(bytes, at + JournalNewCrcOffset)};
        at += JournalPairLength;
    }
    return journal;
}

// Lengths and checksums count even when neither pair is present.
bool operator==(const JournalPair& a, const JournalPair& b) {
    return a.present == b.present && a.before == b.before && a.after == b.after;
}

std::vector<std::uint8_t> EncodeTwoCopies(const Journal& journal) {
    const std::vector<std::uint8_t> record = EncodeRecord(journal, Version);
    // The gap between the copies, bytes 98 to 4095, stays zero. The total of 4194 bytes is what
    // DecodeJournal recognises as version 3.
    std::vector<std::uint8_t> bytes(JournalCopyOffset + record.size());
    std::copy(record.begin(), record.end(), bytes.begin());
    std::copy(record.begin(), record.end(), bytes.begin() + JournalCopyOffset);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const Journal& journal) { return EncodeTwoCopies(journal); }

std::vector<std::uint8_t> EncodeSingleRecordJournal(const Journal& journal) {
    return EncodeRecord(journal, SingleRecordVersion);
}

// The size must match one of three lengths exactly, so a journal cut short or extended is refused
// even if its first copy is whole. `journal` is assigned only on success and otherwise keeps its
// old value.
bool DecodeJournal(std::span<const std::uint8_t> bytes, Journal& journal) {
    std::optional<Journal> decoded;
    if (bytes.size() == JournalRecordLengthWithoutHistory) {
        decoded = DecodeRecord(bytes, SingleRecordVersion);
    } else {
        // Two copies: the length tells the version.
        const std::uint16_t version =
            bytes.size() == JournalLength ? Version
            : bytes.size() == JournalCopyOffset + JournalRecordLengthWithoutHistory
                ? VersionWithoutHistory
                : 0;
        if (version == 0) return false;
        const std::size_t length = RecordLength(version);
        const std::optional<Journal> first = DecodeRecord(bytes.first(length), version);
        const std::optional<Journal> second =
            DecodeRecord(bytes.subspan(JournalCopyOffset, length), version);
        // One whole copy is enough, whichever it is; when both fail, `decoded` stays empty.
        decoded = first ? first : second;
        // Two whole copies that differ were not written by one commit.
        if (first && second &&
            !(first->farea == second->farea && first->users == second->users &&
              first->history == second->history)) {
            decoded.reset();
        }
    }
    if (!decoded) return false;
    journal = *decoded;
    return true;
}

}  // namespace bbsformat
