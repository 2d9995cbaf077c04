// The DOS services as the installer's routines call them: each performs one operation on the
// attached machine through the failure dispatch (dispatch.h), so a failure goes to the armed
// handler, is skipped in ContinueMode, or reaches the program-wide handler. Each returns true
// when the operation succeeded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/disk/files.h"

namespace runtime {

// The status number of an arithmetic overflow: a count that its 16-bit variable cannot hold is
// refused with it, so that no record is cut at a wrong place.
inline constexpr int Overflow = 6;

// Makes the drive named at the start of `path` ("C:...") the current drive; a path without a
// drive keeps the current one. The letter is compared byte for byte, so "c:" selects drive C
// even when C is current. 5 for a letter outside A..Z, 68 for a drive that does not exist.
bool SelectDriveOf(std::string_view path);

bool ChangeDir(std::string_view path);
bool MakeDir(std::string_view path);
bool Kill(std::string_view path);
bool Rename(std::string_view from, std::string_view to);
// Renames the file `from` over the file `to` in one step; `to` need not exist.
bool Replace(std::string_view from, std::string_view to);
// Gives the file `from` the second name `to` (58 when `to` exists).
bool Link(std::string_view from, std::string_view to);
// Makes the names in the directory `path` durable.
bool SyncDir(std::string_view path);
// The current directory of the current drive, with its drive.
std::string CurrentDir();

bool OpenInput(std::string_view path, platform::TextReader& file);
// A text file written anew: `path` gets it when it is closed (platform::Replacement).
bool OpenOutput(std::string_view path, platform::TextWriter& file);
// The same for a work file that is deleted again soon (platform::TextWriter::OpenScratch).
bool OpenScratchOutput(std::string_view path, platform::TextWriter& file);
bool OpenRecords(std::string_view path, std::uint32_t record_length, platform::Sharing sharing,
                 platform::RecordFile& file);
// A record file written anew: `path` gets it when it is closed (platform::Replacement).
bool CreateRecords(std::string_view path, std::uint32_t record_length, platform::Sharing sharing,
                   platform::RecordFile& file);
// A work file created new and empty at `path`, with the file of that name (one left by an
// interrupted run, or another name of a file anywhere, a hard link) deleted first, so that no
// existing file is written through.
bool CreateWorkRecords(std::string_view path, std::uint32_t record_length,
                       platform::Sharing sharing, platform::RecordFile& file);
bool CreateWorkStream(std::string_view path, platform::Sharing sharing, platform::StreamFile& file);
bool ReadLine(platform::TextReader& file, std::string& line);
bool WriteLine(platform::TextWriter& file, std::string_view line);
bool ReadRecord(platform::RecordFile& file, std::uint32_t number, std::span<std::uint8_t> record);
bool WriteRecord(platform::RecordFile& file, std::uint32_t number,
                 std::span<const std::uint8_t> record);
// Copies `count` records of `from` from record `first` on into `to` from record `number` on,
// as one operation (RecordFile::CopyRecords).
bool CopyRecords(platform::RecordFile& from, std::uint32_t first, std::uint32_t count,
                 platform::RecordFile& to, std::uint32_t number);
bool FileLength(platform::RecordFile& file, std::uint32_t& length);
// Close writes out what is buffered (and puts a file written anew in place); a failure there is
// a failure of the last writes.
bool CloseRecords(platform::RecordFile& file);
bool CloseOutput(platform::TextWriter& file);

bool OpenStream(std::string_view path, platform::OpenMode mode, platform::Sharing sharing,
                platform::StreamFile& file);
bool ReadBlock(platform::StreamFile& file, std::span<std::uint8_t> bytes);
bool WriteBlock(platform::StreamFile& file, std::span<const std::uint8_t> bytes);
bool StreamLength(platform::StreamFile& file, std::uint64_t& length);
bool CloseStream(platform::StreamFile& file);
// Writes out what is buffered and makes the file's bytes durable.
bool SyncStream(platform::StreamFile& file);

// Sets `exists` to whether `path` names an existing directory (a drive root included). A
// failure of the test itself (68 for a drive that does not exist, 71 for a drive not ready) is
// dispatched, and `exists` is then false.
bool DirExists(std::string_view path, bool& exists);
// Directory search for ordinary files: the first bare name that `pattern` matches, then the
// next one of the same search; "" when none is (left).
bool FindFirst(std::string_view pattern, std::string& name);
bool FindNext(std::string& name);

}  // namespace runtime
