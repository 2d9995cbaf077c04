// The journal of an update of the BBS files, ZAPOK.JNL in MWORK: the length and CRC-32 of each
// file before and after the update, whose writing is the update's commit point.
//
// Journal layout, little-endian: two copies of one record of 98 bytes, at offsets 0 and 4096,
// so that a damaged sector or block of the disk leaves one copy whole; a copy whose length,
// magic, version or checksum is wrong is not used, and the record is the whole copy (both, when
// both are whole and alike). The record, version 3:
//   0  8  "ZAPOKJNL"
//   8  2  version, 3
//  10 28  FAREA.DAT: present (2 bytes, 0 or 1), old length (8), old CRC-32 (4), new length (8),
//         new CRC-32 (4), then 2 bytes of zero
//  38 28  USERS.SUP: the same
//  66 28  ZAPOK.HST: the same
//  94  4  CRC-32 of bytes 0 to 93
// Earlier zapoks wrote a record of 70 bytes without the history (the CRC-32 of bytes 0 to 65 at
// 66), which is read too: version 2 in two copies (at 0 and 4096), version 1 as a journal of
// that single record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/disk/checksum.h"

namespace bbsformat {

// The length and CRC-32 of a file, as the journal records them.
using FileContents = platform::FileContents;

struct JournalPair {
    bool present = false;  // the disk replaces this file
    FileContents before;
    FileContents after;
};

struct Journal {
    JournalPair farea;    // FAREA.DAT
    JournalPair users;    // USERS.SUP
    JournalPair history;  // ZAPOK.HST
};

// The offsets of the record's fields, and of a file's fields in its part of the record.
inline constexpr std::size_t JournalVersionOffset = 8;
inline constexpr std::size_t JournalFareaOffset = 10;
inline constexpr std::size_t JournalUsersOffset = 38;
inline constexpr std::size_t JournalHistoryOffset = 66;
inline constexpr std::size_t JournalPairLength = 28;
inline constexpr std::size_t JournalPresentOffset = 0;
inline constexpr std::size_t JournalOldLengthOffset = 2;
inline constexpr std::size_t JournalOldCrcOffset = 10;
inline constexpr std::size_t JournalNewLengthOffset = 14;
inline constexpr std::size_t JournalNewCrcOffset = 22;
inline constexpr std::size_t JournalCrcOffset = 94;
inline constexpr std::size_t JournalRecordLength = 98;
inline constexpr std::size_t JournalCopyOffset = 4096;
inline constexpr std::size_t JournalLength = JournalCopyOffset + JournalRecordLength;
// The record of versions 1 and 2, without the history: its CRC-32 where the history's part
// begins in version 3.
inline constexpr std::size_t JournalRecordLengthWithoutHistory = 70;
// The journal of two copies, version 3.
std::vector<std::uint8_t> EncodeJournal(const Journal& journal);
// The single record of version 1, as earlier zapoks wrote it, without the history.
std::vector<std::uint8_t> EncodeSingleRecordJournal(const Journal& journal);
// False for bytes that hold no whole record (or two whole ones that differ).
bool DecodeJournal(std::span<const std::uint8_t> bytes, Journal& journal);

}  // namespace bbsformat
