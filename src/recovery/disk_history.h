// The history of the disks installed into a BBS: the text file ZAPOK.HST in MWORK, one entry
// per committed disk, for the operator to read and for zapok --undo to take a disk out again.
// The file is a third file of the disk's update (bbs_commit.h): its new contents are built as
// ZAPOK.HSN and committed with FAREA.DAT and USERS.SUP, so that it always tells of them as they
// are.
//
// Format, lines ended by CR LF (a header of lines starting with "#", then the entries):
//   disk 2: installed 2024-05-01 12:34:56, volume 15
//     areas 4 to 5 (2), inserted at 4
//     layout: 3 areas before, 1 conferences, 2 users
//     FAREA.DAT: 3840 bytes CRC-32 1A2B3C4D before, 6400 bytes CRC-32 0A0B0C0D after
//     USERS.SUP: 16 bytes CRC-32 1A2B3C4D before, 24 bytes CRC-32 0A0B0C0D after
//     area 4: record CRC-32 12345678          (one line per new area)
//     list: 780 bytes CRC-32 1A2B3C4D, C:\NOP15\QOR1.15 = /srv/bbs/NOP15/QOR1.15
//     list directory made: C:\NOP15         (when the disk made the directory of its lists)
//     index: 30 bytes CRC-32 1A2B3C4D, C:\IDX\SOUND.IDX = /srv/bbs/IDX/SOUND.IDX
//   disk 2 undone 2024-05-02 10:00:00
//   # check: CRC-32 1A2B3C4D of the lines above
// The index lines follow the entry once the index files are written (a second commit of the
// history alone). An "undone" line marks the entry of that number as taken out again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/disk/checksum.h"
#include "recovery/bbs_commit.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// A list or index file that a disk wrote, as it was then.
struct WrittenFile {
    std::string dos_path;   // as the installer named it: "C:\NOP15\QOR1.15"
    std::string host_path;  // the same file on the host
    platform::FileContents contents;
    bool operator==(const WrittenFile&) const = default;
};

struct DiskEntry {
    int number = 0;
    std::string installed;  // "2024-05-01 12:34:56", local time
    std::string volume;     // the volume tag
    int insert_at = 0;
    int first_new_area = 0;
    int last_new_area = 0;
    int new_areas = 0;
    int areas_before = 0;
    int conferences = 0;
    long users = 0;
    platform::FileContents farea_before, farea_after, users_before, users_after;
    std::vector<std::uint32_t> record_crcs;  // of the new areas' records, in area order
    std::vector<WrittenFile> lists;
    std::string list_directory;  // the directory the disk made for its lists, "" for none
    std::vector<WrittenFile> index_files;
    std::string undone;  // when it was undone, or "" while installed
    bool operator==(const DiskEntry&) const = default;
};

// The first lines of a new history file.
std::string HistoryHeader();
// The line that closes the history at every commit: "# check: CRC-32 1A2B3C4D of the lines
// above", the CRC-32 of every byte before it.
std::string HistoryCheckLine(std::string_view above);
// The lines of an entry as they are added by the disk's commit (its index files apart).
std::string EntryText(const DiskEntry& entry);
// The lines of the index files, added behind the entry once they are written.
std::string IndexFilesText(const std::vector<WrittenFile>& files);
// The line that marks entry `number` as undone at `when`.
std::string UndoneText(int number, std::string_view when);

// The entries of the history `text`, in the order of the file. False, with `error` naming the
// line ("line 7: not understood"), for a text that is not such a history, and for one edited by
// hand since a zapok wrote its check line (a history without one is an earlier zapok's).
bool ParseHistory(std::string_view text, std::vector<DiskEntry>& entries, std::string& error);

// The local time now, by the machine's clock, as the history writes it: "2024-05-01 12:34:56".
std::string HistoryTime();

// The CRC-32 of one area record, as the entry keeps it.
std::uint32_t RecordCrc(std::span<const std::uint8_t> record);

// Where the records of `entry` stand in a FAREA.DAT whose records have the CRC-32s
// `record_crcs` (record 1 first): the area number of the first of them, at the entry's own
// numbers when they stand whole there, else where they first stand whole; nothing, with `wrong`
// saying what is amiss, when they stand whole nowhere, e.g. "the record of area 5 was edited".
std::optional<int> FindDiskRecords(const DiskEntry& entry,
                                   const std::vector<std::uint32_t>& record_crcs,
                                   std::string& wrong);

// The CRC-32 of every record of FAREA.DAT in `mwork`, record 1 first, read without a lock.
platform::Status ReadRecordCrcs(const MworkDirectory& mwork, std::vector<std::uint32_t>& crcs);

// Reads the whole history in `mwork` into `text` ("" when there is none) without the update's
// files: for zapok --check and the question before a disk.
platform::Status ReadHistory(const MworkDirectory& mwork, std::string& text);

// Opens ZAPOK.HST of `mwork` (created empty when missing) into files.History, reads it whole,
// and writes a new ZAPOK.HSN into files.HistoryWork: the old text with `added(old text)` behind
// it (a new file gets the header first). Both stay open for the commit. A try after a failed
// one starts again from the beginning.
platform::Status BuildHistoryWork(const MworkDirectory& mwork, UpdateFiles& files,
                                  const std::function<std::string(std::string_view)>& added);

}  // namespace recovery
