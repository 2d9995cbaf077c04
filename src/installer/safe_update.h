// The crash-safe replacement of the BBS files FAREA.DAT and USERS.SUP in BbsRoot\MWORK.
//
// A disk's new contents are built under work names (FAREA.NEW, USERS.NEW) while the live files
// stay as they are. The commit flushes the work files and the directory, then writes and
// flushes the journal ZAPOK.JNL, which holds the length and checksum of each file before and
// after the update: from then on the update is finished whatever happens. Then each live file
// gets its backup name by a hard link (FAREA.OLD, USERS.OLD; the previous backup deleted
// first) and the work file is renamed over it, so the live name never disappears; the journal
// is deleted last.
//
// Settling puts the files right from what is on the disk: with a valid journal the update is
// finished (rolled forward), without one the work files are deleted (the live files were never
// touched). A file that matches neither its old nor its new contents is never guessed at:
// nothing is changed and the findings are reported. The start-up settles before anything else,
// and so do the error recovery and a stop by a signal.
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

namespace installer {

inline constexpr std::string_view FareaWorkName = "FAREA.NEW";
inline constexpr std::string_view UsersWorkName = "USERS.NEW";
inline constexpr std::string_view JournalName = "ZAPOK.JNL";
inline constexpr std::string_view LockName = "ZAPOK.LCK";
inline constexpr std::string_view AreaListName = "TEMP.LST";

struct FileContents {
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    bool operator==(const FileContents&) const = default;
};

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
// files as they were, one after it leaves the journal for settling to finish the update.
// REQUIRES: BbsRoot is set.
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
    std::vector<std::string> findings;  // for Unexplained: one line per file, e.g.
                                        // "FAREA.DAT: 12800 bytes, neither the 10240 bytes
                                        // before nor the 14080 bytes after the update"
};

// Puts FAREA.DAT and USERS.SUP right from the files in BbsRoot\MWORK, as described at the top;
// also deletes a left-over TEMP.LST. Failures go through the failure dispatch.
// REQUIRES: BbsRoot is set.
Settlement SettleBbsFiles();

// Opens BbsRoot\MWORK\ZAPOK.LCK with an exclusive lock for the rest of the run. False when
// another program (a second zapok) holds it; other failures go through the failure dispatch.
bool TakeBbsLock();
void ReleaseBbsLock();

// Test aid: commits that are broken on purpose, so that a test can show it catches them.
enum class BrokenCommit {
    None,
    NoJournal,  // the files are moved into place without a journal
    NoFlush,    // the work files and the directory are not flushed before the journal
};
void BreakCommit(BrokenCommit broken);

}  // namespace installer
