// The geometry of the BBS's user records. USERS.DAT and MCONF.DAT are counted only, in records
// of CountedRecordLength bytes. USERS.SUP holds one record per user of USERS.DAT: 10 bytes for
// every message conference of MCONF.DAT, then a 2-byte entry for every file area of FAREA.DAT,
// in area order.
#pragma once

#include <cstdint>

namespace bbsformat {

// The record of USERS.DAT and of MCONF.DAT.
inline constexpr std::uint32_t CountedRecordLength = 256;

inline constexpr std::uint64_t SupplementConferenceBytes = 10;  // per message conference
inline constexpr std::uint64_t SupplementAreaEntryBytes = 2;    // per file area

// The length of a user's record of USERS.SUP with `conferences` conferences and `areas` areas.
constexpr std::uint64_t SupplementRecordLength(std::uint64_t conferences, std::uint64_t areas) {
    return SupplementConferenceBytes * conferences + SupplementAreaEntryBytes * areas;
}

// Where the entry of file area `area` (from 1) begins in a user's record of USERS.SUP.
constexpr std::uint64_t SupplementAreaOffset(std::uint64_t conferences, std::uint64_t area) {
    return SupplementRecordLength(conferences, area - 1);
}

}  // namespace bbsformat
