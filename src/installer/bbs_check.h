// `zapok --check BBSROOT`: a report on the BBS files in BBSROOT/MWORK, for an operator or a
// script, without the screen. The check fills in its findings, a record per file and per disk
// of the history; the text and the JSON are both made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/file_system.h"

namespace installer {

// What stands at one name of MWORK.
enum class FoundKind { Missing, File, Directory, Special };

// One BBS file, backup or work file as the check found it.
struct CheckedFile {
    enum class Role {
        Areas,        // FAREA.DAT
        Conferences,  // MCONF.DAT
        Users,        // USERS.DAT
        Supplement,   // USERS.SUP
        Backup,       // FAREA.OLD, USERS.OLD
        WorkFile,     // a work file of an update, or TEMP.LST
    };
    Role role = Role::Areas;
    std::string name;
    FoundKind kind = FoundKind::Missing;
    std::uint64_t bytes = 0;  // a file's length
    bool locked = false;      // held by another program with a lock that keeps readers out
    // FAREA.DAT, MCONF.DAT, USERS.DAT: the whole records in it.
    std::uint64_t records = 0;
    // USERS.SUP: what its length must be, users x (10 x conferences + 2 x areas) bytes.
    std::uint64_t users = 0, conferences = 0, areas = 0, record_bytes = 0;
};

// The journal ZAPOK.JNL, and what the next start of zapok does with the update it tells of
// (without a journal, with the work files), the same decision as the start's own.
struct CheckedJournal {
    enum class Next {
        None,         // no journal and no work file, or nothing that the next start does
        InUse,        // a zapok is running
        Finish,       // the update was committed: the next start finishes it
        Delete,       // a damaged journal and no work file: the next start deletes it
        Undo,         // nothing renamed yet: the next start undoes the update
        NeitherSide,  // the files match neither side: the next start changes nothing
        Undecided,    // the journal missing or damaged where a rename may have happened
        Changed,      // the files changed after the update was interrupted
        Unreadable,   // the names in MWORK cannot be read (`detail` says why)
    };
    FoundKind kind = FoundKind::Missing;
    Next next = Next::None;
    std::string detail;
    std::vector<std::string> findings;  // what stands at the names, when nothing is changed
};

// A list or index file of a disk in place that is not as the disk wrote it, as the check found
// it through the drives of the run.
struct AmissFile {
    enum class State { Missing, Changed, Unreadable };
    std::string path;  // its DOS path
    State state = State::Missing;
};

// One disk of the history and whether it is in place.
struct CheckedDisk {
    enum class Place {
        Undone,      // `undone` says when
        InUse,       // a zapok is running: FAREA.DAT is not read
        Unmeasured,  // FAREA.DAT cannot be read
        NotInPlace,  // `wrong` says what is not
        InPlace,     // at the areas the history gives, where later disks moved them
        Moved,       // in place at `now_first` to `now_last`
    };
    int number = 0;
    std::string volume, installed;
    int first_area = 0, last_area = 0;
    Place place = Place::InPlace;
    std::string undone, wrong;
    int now_first = 0, now_last = 0;
    // A disk in place, with the drives of the run: its lists and index files were looked at,
    // and those not as it wrote them.
    bool files_looked_at = false;
    std::vector<AmissFile> amiss;
};

struct CheckedHistory {
    enum class State { None, Unreadable, NotUnderstood, Read };
    State state = State::None;       // None: there is no history, or it is empty
    std::string error;               // NotUnderstood: why
    std::size_t disks = 0;           // its entries
    std::vector<CheckedDisk> shown;  // the last five, or every one
};

// A BBS file that a run of zapok as this user refuses to replace: it could not keep the file's
// owner and rights.
struct RightsWarning {
    std::string name, owner;
    unsigned mode = 0;
};

// Everything `zapok --check` found, in the order of the report.
struct BbsCheckReport {
    std::string root;     // the host directory checked
    bool drives = false;  // the drives of the run were given: the disks' files were looked at
    bool mwork = true;
    bool running = false;  // a zapok holds the lock of MWORK
    std::vector<CheckedFile> files;
    CheckedJournal journal;
    CheckedHistory history;
    bool leftovers = false;               // work files or a journal of an interrupted update
    bool unexplained = false;             // the next start of zapok changes nothing
    std::vector<std::string> in_the_way;  // names of zapok's that hold anything but a file
    std::vector<RightsWarning> warnings;
    bool consistent = true;
    int status = 0;  // the exit status: 0 consistent, 1 not or in use
};

// The findings on the BBS whose root is the host directory `root`: the file areas,
// conferences and users counted from FAREA.DAT, MCONF.DAT and USERS.DAT; whether the length
// of USERS.SUP is that of a record of 10 bytes per conference and 2 per area for every user;
// the backups; any work file or journal, with whether the files match a state of the journal's
// update; anything but an ordinary file at one of these names; whether a zapok is running on
// the BBS (its files are then "in use by a running zapok"); the last five disks of the
// history, or with `all` every one, and whether each is in place; with the drives of the run
// `drives` (nullptr: none), whether each list and index file of a disk in place is as the disk
// wrote it, each reached by its DOS path through them. REQUIRES: `root` is a directory.
BbsCheckReport CheckBbsFiles(const std::string& root, bool all,
                             platform::FileSystem* drives = nullptr);

// The report as text, one finding a line, the last "consistent", "not consistent" or "in use
// by a running zapok".
std::string CheckText(const BbsCheckReport& report);
// The report as one JSON object in one line (the keys are those of the manual page).
std::string CheckJson(const BbsCheckReport& report);

// Writes the report on the BBS whose root is the host directory `root` to `report`, as text or
// with `json` as JSON. Returns 0 when consistent, 1 when not or while a zapok runs, 2 when
// `root` is no directory (`report` is then the line for standard error, in text). The disks'
// files are looked at through `drives` (CheckBbsFiles).
int CheckBbs(const std::string& root, std::string& report, bool all = false, bool json = false,
             platform::FileSystem* drives = nullptr);

}  // namespace installer
