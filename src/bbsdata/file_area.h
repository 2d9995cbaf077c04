// The FAREA.DAT record of a new file area, made from the CD's area list and the settings of
// the installer state, and the record buffer that the routines reading or writing FAREA.DAT
// share. The record's layout and codec are in bbsformat/file_area_record.h.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "bbsformat/file_area_record.h"

namespace bbsdata {

// The record buffer shared by every routine that reads or writes FAREA.DAT.
extern std::array<std::uint8_t, bbsformat::FileAreaRecordLength> AreaRecordBuffer;

// Fills the record buffer with the record of the new area at `position` from its line of the
// area list, with the settings of the installer state (MinSecurity, CdRoot, UploadPath,
// ListDir, VolumeTag, IndexPath).
void MakeNewAreaRecord(int position, std::string_view area_line);

}  // namespace bbsdata
