// The record of a new file area.
#include "bbsdata/file_area.h"

#include "bbsformat/paths.h"
#include "platform/disk/dos_names.h"
#include "runtime/state.h"
#include "screen/utilities.h"

namespace bbsdata {

std::array<std::uint8_t, bbsformat::FileAreaRecordLength> AreaRecordBuffer{};

namespace {

// The number of characters of an area line that hold the area's title.
constexpr std::size_t TitleColumns = 30;

}  // namespace

void MakeNewAreaRecord(int position, std::string_view area_line) {
    using namespace runtime;
    using platform::UpperCase;
    using screen::TrimTrailing;

    bbsformat::FileAreaRecord record;
    record.SecurityLevel = MinSecurity;
    record.WordA = 1;
    record.WordB = 0;
    record.Title = TrimTrailing(area_line.substr(0, TitleColumns));
    record.FilesPath = TrimTrailing(UpperCase(CdRoot + bbsformat::AreaDirName(position)));
    record.UploadDir = TrimTrailing(UpperCase(UploadPath));
    record.ListFilePath =
        TrimTrailing(UpperCase(bbsformat::ListFilePath(ListDir, position, VolumeTag)));
    record.UploadListPath = TrimTrailing(UpperCase(UploadPath + "\\FILES.LST"));
    record.WordC = 1;
    record.WordD = 0;
    record.IndexFilePath =
        TrimTrailing(UpperCase(bbsformat::IndexFilePath(IndexPath, position, VolumeTag)));
    // ReservedText and ReservedTail stay empty.
    bbsformat::EncodeFileAreaRecord(record, AreaRecordBuffer);
}

}  // namespace bbsdata
