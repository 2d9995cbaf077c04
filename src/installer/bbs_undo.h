// `zapok --undo BBSROOT`: takes the last disk of the history (recovery/disk_history.h) that is
// still installed out of the BBS again, without the screen, keeping what the BBS did since.
// The undo fills in its findings (the disk, each file removed or left, why it refused); the
// text and the JSON are both made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk/file_system.h"
#include "recovery/disk_history.h"

namespace installer {

// What zapok --undo is asked for.
struct UndoRequest {
    // The disk: its number in the history, or its volume ("V16": the last of that volume still
    // installed); "" for the last disk still installed.
    std::string disk;
    // Say what the undo would take out, delete and leave, and change nothing.
    bool dry_run = false;
    // The report as JSON on standard output (UndoJson), nothing on standard error.
    bool json = false;
};

// The disk undone, or that a dry run would undo.
struct UndoneDisk {
    int number = 0;
    std::string volume, installed;
    int first_area = 0, last_area = 0;            // where its areas were found
    int installed_first = 0, installed_last = 0;  // where they were installed
};

// A list or index file of the disk that the undo left, and why.
struct LeftFile {
    std::string path, why;
};

// Why the undo changed nothing, or what failed after its commit point.
struct UndoRefusal {
    std::string reason;                 // "nothing to undo: every disk of the history is undone"
    std::vector<std::string> findings;  // what stands at the names of an interrupted update
    std::string closing;                // the line after the findings
    int error = 0;                      // the status number of the failure behind it; 0 none
    bool before_request = false;        // met before the request was read: not the dry run's
};

// Everything the undo did or found.
struct UndoReport {
    bool dry_run = false;
    // An interrupted update put right before the undo.
    enum class Settled { Nothing, Finished, Undone } settled_first = Settled::Nothing;
    bool interrupted_undo = false;  // the disk's undo, interrupted by a kill, was finished now
    bool undone = false;            // `disk` was undone (a dry run: would be)
    UndoneDisk disk;
    std::vector<std::string> removed;  // DOS paths of its lists and index files deleted
    std::vector<LeftFile> left;
    std::optional<UndoRefusal> refusal;              // nothing was undone, and why
    std::optional<UndoRefusal> failed_after_commit;  // undone, but a later step failed
    int signal = 0;                                  // a signal stopped it
    int status = 0;                                  // the exit status
};

// The report as text: what was done for standard output, why not for standard error, a line
// each (the lines of zapok --undo).
void UndoText(const UndoReport& report, std::string& out, std::string& err);
// The report as one JSON object in one line (the keys are those of the manual page).
std::string UndoJson(const UndoReport& report);

// Undoes the last disk of the history still installed, or the one `request` names, of the BBS
// whose root is the host directory `root` (the disks installed after it stay): its
// area records, found in FAREA.DAT by their CRCs where they are now, are taken out of FAREA.DAT
// and the 2-byte fields it inserted out of every user's record of USERS.SUP, the records of the
// other areas and the users added since kept as they are; its history entry is marked undone.
// The three files are replaced through the same crash-safe commit as an installation (work
// files, lock, journal), and an interrupted update is settled first. The disk's lists and
// index files are left (named, with the drives to give): they lie on drives this form does not
// know. Writes what it did to `out` and why it refused to `err`, a line each (with
// `request.json`, the JSON of it all to `out`). Returns 0 when
// the disk was undone; 1 when nothing was changed (nothing to undo, the disk's records not what
// it wrote, USERS.SUP not fitting the counts, another zapok running, a failure) or an
// interrupted update was left half done; 2 when `root` is no directory.
int UndoLastDisk(const std::string& root, std::string& out, std::string& err,
                 const UndoRequest& request = {});

// The same for the BBS of a run: its root `bbs_root` a DOS path on `drives`, the drives of the
// command line of a run. The disk's lists and index files are deleted through those drives
// (never by a path the history gives) when one of its area records names them, no area that
// stays names them, and they are unchanged since the disk wrote them.
int UndoLastDiskOfRun(platform::FileSystem& drives, const std::string& bbs_root, std::string& out,
                      std::string& err, const UndoRequest& request = {});

// The report of an undo that cannot begin (ZAPOK.CFG unreadable): `reason`, with the number of
// `status` when it failed, in the form `request` asks for. Returns 1.
int RefuseUndo(const std::string& reason, const platform::Status& status,
               const UndoRequest& request, std::string& out, std::string& err);

}  // namespace installer
