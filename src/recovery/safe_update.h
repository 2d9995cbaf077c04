// The crash-safe replacement of the BBS files FAREA.DAT and USERS.SUP in BbsRoot\MWORK.
//
// A disk's new contents are built under work names (FAREA.NEW, USERS.NEW) while the live files
// stay as they are. Every file of the update stays open from its first use to the commit
// (UpdateFiles): FAREA.DAT from its count, locked against every other program; USERS.SUP from
// its reading; each work file from its creation. So the commit puts in place the very files that
// were written, never a file found under a work name, and can tell, without reading anything
// again, whether another program changed a live file meanwhile.
//
// The commit does everything that can fail for a lasting reason first: it flushes the work
// files, checks that the live files, the backups and MWORK may be replaced, and gives each live
// file its backup-to-be name by a hard link (FAREA.ZBK, USERS.ZBK). Then it checks that each
// work name still leads to the file written, with the length written, and that each live file is
// still the one that was read, unchanged; otherwise nothing is committed. Then it writes and
// flushes the journal ZAPOK.JNL, which holds the length and checksum of each file before and
// after the update: that is the commit point, from which on the update is finished whatever
// happens. Only renames follow: the backup-to-be over the backup (FAREA.OLD, USERS.OLD), the work
// file over the live file, so the live name never disappears; the journal is deleted last.
//
// Settling puts the files right from what is on the disk: with a valid journal the update is
// finished (rolled forward), without one the work files and backups-to-be are deleted (the live
// files and backups were never touched). A file that matches neither its old nor its new
// contents is never guessed at: nothing is changed and the findings are reported. The start-up
// settles before anything else, and so do the error recovery and a stop by a signal.
//
// Journal layout, little-endian, 70 bytes:
//   0  8  "ZAPOKJNL"
//   8  2  version, 1
//  10 28  FAREA.DAT: present (2 bytes, 0 or 1), old length (8), old CRC-32 (4), new length (8),
//         new CRC-32 (4), then 2 bytes of zero
//  38 28  USERS.SUP: the same
//  66  4  CRC-32 of bytes 0 to 65
// A journal of another length, magic, version or checksum is no journal (a torn write).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/checksum.h"
#include "platform/files.h"

namespace recovery {

// The names of one pair of a live file and what the update makes of it, all in MWORK.
struct PairNames {
    std::string_view live;    // the BBS's file
    std::string_view backup;  // its backup, the live file before the last update
    std::string_view work;    // the new contents, built by the update
    std::string_view staged;  // the backup-to-be: a second name of the live file
};
inline constexpr PairNames FareaNames{"FAREA.DAT", "FAREA.OLD", "FAREA.NEW", "FAREA.ZBK"};
inline constexpr PairNames UsersNames{"USERS.SUP", "USERS.OLD", "USERS.NEW", "USERS.ZBK"};
inline constexpr std::string_view FareaWorkName = FareaNames.work;
inline constexpr std::string_view UsersWorkName = UsersNames.work;
inline constexpr std::string_view JournalName = "ZAPOK.JNL";
inline constexpr std::string_view AreaListName = "TEMP.LST";

// The files of the current disk's update, held open from their first use to the commit. The
// commit closes them, and so do RestoreBackups (error_recovery.h), the start of every disk and
// the end of the run.
struct UpdateFiles {
    platform::RecordFile Areas;        // FAREA.DAT, locked against every other program
    platform::FileIdentity AreasRead;  // FAREA.DAT as it was opened
    platform::RecordFile AreasWork;    // FAREA.NEW
    platform::StreamFile Users;        // USERS.SUP, read without a lock
    platform::FileIdentity UsersRead;  // USERS.SUP as it was opened
    platform::StreamFile UsersWork;    // USERS.NEW
};
extern UpdateFiles Update;

// FAREA.DAT of the current disk as a record file of `record_length` bytes: opened at its first
// use (the count), exclusively, and held so until the commit. Failures go through the failure
// dispatch. REQUIRES: BbsRoot is set.
platform::RecordFile& LiveAreaFile(std::uint32_t record_length);
// USERS.SUP of the current disk, opened for reading without a lock and held until the commit.
platform::StreamFile& LiveSupplementFile();
// Closes every file of the update.
void CloseUpdateFiles();

// The length and CRC-32 of a file, as the journal records them.
using FileContents = platform::FileContents;

struct JournalPair {
    bool present = false;  // the disk replaces this file
    FileContents before;
    FileContents after;
};

struct Journal {
    JournalPair farea;  // FAREA.DAT
    JournalPair users;  // USERS.SUP
};

inline constexpr std::size_t JournalLength = 70;
std::vector<std::uint8_t> EncodeJournal(const Journal& journal);
// False for bytes that are not a whole, valid journal.
bool DecodeJournal(std::span<const std::uint8_t> bytes, Journal& journal);

// Commits the current disk's work files (those that Backups records) and puts them in place.
// Failures go through the failure dispatch; one before the journal is flushed leaves the live
// files as they were, one after it leaves the journal for settling to finish the update. A work
// name that no longer leads to the file written, a live file changed by another program, or a
// file that may not be replaced ends the disk before the commit point (FailDisk) with the box
// that says so. REQUIRES: BbsRoot is set; the work files of Backups are open in Update.
void CommitBbsUpdate();

// What settling found and did.
struct Settlement {
    enum Kind {
        Nothing,      // no journal, no work file
        Finished,     // a journal: the interrupted update was finished
        Undone,       // work files without a journal: deleted, the live files as they were
        Unexplained,  // a file matches neither its old nor its new contents: nothing changed
        Failed,       // an operation failed while a handler ran: left for the next start
    } kind = Nothing;
    bool committed = false;             // a valid journal was found: the update was committed
    std::vector<std::string> findings;  // for Unexplained: one line per file (ExplainPair)
};

// Whether the live file and the work file of one pair, as found (nothing for a missing file),
// are a state of the journal's update: the live file as before and the work file as after it
// (the update is to be finished), or the live file as after it (finished). Nothing then;
// otherwise the finding, in a line of at most about 74 characters, e.g. "FAREA.DAT: 12800
// bytes; 10240 before the update, 14080 after it".
std::optional<std::string> ExplainPair(const PairNames& names, const JournalPair& pair,
                                       const std::optional<FileContents>& live,
                                       const std::optional<FileContents>& work);

// Puts FAREA.DAT and USERS.SUP right from the files in BbsRoot\MWORK, as described at the top;
// also deletes a left-over TEMP.LST. Failures go through the failure dispatch.
// REQUIRES: BbsRoot is set.
Settlement SettleBbsFiles();

// Holds the lock of the directory BbsRoot\MWORK for the rest of the run (no file: see
// platform::Drive::LockDirectory). False when another program (a second zapok) holds it; other
// failures go through the failure dispatch.
bool TakeBbsLock();
void ReleaseBbsLock();

// Test aid: commits that are broken on purpose, so that a test can show it catches them.
enum class BrokenCommit {
    None,
    NoJournal,  // the files are moved into place without a journal
    NoFlush,    // the work files and the directory are not flushed before the journal
};
void BreakCommit(BrokenCommit broken);

}  // namespace recovery
