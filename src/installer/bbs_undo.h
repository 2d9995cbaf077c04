// `zapok --undo BBSROOT`: takes the last disk of the history (recovery/disk_history.h) that is
// still installed out of the BBS again, without the screen, keeping what the BBS did since.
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
};

// Undoes the last disk of the history still installed, or the one `request` names, of the BBS
// whose root is the host directory `root` (the disks installed after it stay): its
// area records, found in FAREA.DAT by their CRCs where they are now, are taken out of FAREA.DAT
// and the 2-byte fields it inserted out of every user's record of USERS.SUP, the records of the
// other areas and the users added since kept as they are; its history entry is marked undone.
// The three files are replaced through the same crash-safe commit as an installation (work
// files, lock, journal), and an interrupted update is settled first. The disk's lists and
// index files are left (named, with the drives to give): they lie on drives this form does not
// know. Writes what it did to `out` and why it refused to `err`, a line each. Returns 0 when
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

}  // namespace installer
