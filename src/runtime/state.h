// The installer state: the global variables through which the main line and every routine of
// the installer exchange paths, counts and results. They live for the whole run. Strings are
// byte strings in code page 437; integers are 16-bit signed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace runtime {

enum class ErrorModes { HandlerMode, ContinueMode };
using enum ErrorModes;

extern std::string BbsRoot;       // BBS root directory, first line of ZAPOK.CFG
extern std::string LaunchDir;     // current directory with drive when the program started
extern std::string CdRoot;        // root of the CD-ROM drive, as "E:\"
extern std::string StartDir;      // current directory saved before the CD is entered
extern std::string VolumeTag;     // three-character volume tag of the CD
extern std::int16_t CdAreaCount;  // number of file areas on the CD
extern std::string ListDir;       // hard-disk directory of the converted file lists
extern std::string WorkName;      // scratch: the path component being collected
extern std::int16_t LastKey;      // key code with which the last edit field was left
extern int StatusCode;            // status of the last failing operation (0..255)
extern ErrorModes ErrorMode;      // how a failing operation is treated
extern std::int16_t MinSecurity;  // default minimum security level of the new areas
extern std::string UploadPath;    // default upload path of the new areas
extern std::string IndexPath;     // directory of the index files of the new areas
extern std::int16_t AreaCount;    // records of FAREA.DAT before the CD's areas are inserted
extern std::int16_t InsertAt;     // area number at which the CD's areas are inserted
extern std::int16_t FirstNewArea;
extern std::int16_t LastNewArea;

// Which BBS files the update of the current disk replaces, for the commit and the error
// recovery (recovery/bbs_commit.h).
struct BackupRecord {
    bool FareaSaved = false;    // the new FAREA.DAT is built as FAREA.NEW for this disk
    bool UsersSaved = false;    // the new USERS.SUP is built as USERS.NEW for this disk
    bool HistorySaved = false;  // the new history ZAPOK.HST is built as ZAPOK.HSN
};
extern BackupRecord Backups;

// BbsRoot\MWORK, the directory of the BBS's own files and of the update's work files, and the
// file `name` in it by its full path. REQUIRES: BbsRoot is set.
std::string MworkDir();
std::string MworkFile(std::string_view name);

// Why the current disk, or the run before its first disk, could not go on: what its box said,
// the whole status of the host failure behind it (code and detail) and what the failure left of
// the BBS files. Any part may be empty.
struct FailureNote {
    std::string cause;        // "Esc at the list drive question"; "" when the status says it
    platform::Status status;  // Ok when no failing operation was behind it
    std::string aftermath;    // "" when the BBS files are as before the disk
    bool Empty() const { return cause.empty() && status.ok() && aftermath.empty(); }
};

// What became of one disk of the run, for the summary, the exit status and standard error.
struct DiskReport {
    std::string volume;  // VolumeTag, or "" when the CD was not identified as a volume
    std::string cd_root;
    bool installed = false;      // every step to the last one finished
    bool committed = false;      // its areas are in FAREA.DAT and USERS.SUP
    std::int16_t insert_at = 0;  // where its areas were inserted, once committed
    std::int16_t first_area = 0, last_area = 0;
    std::string list_dir;    // where its lists were converted; "" when they were not
    std::string index_path;  // where its index files were made; "" when they were not
    bool index_given_up = false;
    // The run ended at a failure after the disk's areas were committed, before its last step.
    bool cut_short = false;
    FailureNote failure;  // why it was not installed, or was cut short
};

// How the disks of the run ended, for the exit status. A disk is begun once its CD has been
// identified (Esc at the CD-ROM drive question begins none) and installed only when its last
// step has finished; every other way out of a disk (a refused CD, Esc at the list drive
// question, a failure that ends the run, a step that gave up) leaves it begun and not installed.
// `current` is filled in as the current disk's steps finish, until the disk ends (the disk
// loop's EndDisk) and its report joins `ended`.
struct DiskTally {
    int begun = 0;
    int installed = 0;
    bool gave_up = false;      // a step of the current disk gave up, and the run went on
    bool in_progress = false;  // a disk is begun and has not ended
    DiskReport current;
    FailureNote failure;  // the failure that ended the current disk or the run, or gave a step up
    std::vector<DiskReport> ended;
};
extern DiskTally Disks;

// The current disk's CD has been identified.
void BeginDisk();
// A step of the current disk could not do its work: the disk is not installed, even when the
// run goes on with its next step.
void DiskStepFailed();
// True when every disk that the run began was installed (also when none was begun).
bool EveryDiskInstalled();
// Keeps `note` as why the current disk or the run cannot go on; a later note replaces it (the
// handler notes the failure, the routine that knows more about what it means notes after it).
void NoteFailure(FailureNote note);

// Every variable empty or 0, as at the start of the program.
void ResetInstallerState();

}  // namespace runtime
