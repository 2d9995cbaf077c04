// The program-wide error handler of HandlerMode failures and the restore of the BBS files
// that the update of the current disk replaced.
#pragma once

#include <string>
#include <vector>

#include "recovery/commit_rights.h"
#include "recovery/disk_update.h"
#include "recovery/settling.h"
#include "runtime/dispatch.h"

namespace recovery {

// Shows the message box of failure `code` and decides: Retry for a cause the operator can
// remove (68, 57, 71, 75), EndRun otherwise (a damaged CD image, 72, too, in a box that says
// so). The general branch restores the backups first
// and says what that did. Ending the run, it notes the failure's whole status and what putting
// the files right did (runtime::NoteFailure). `update` is the current disk's (RestoreBackups):
// the program arms the handler bound to it, [&](int code) { return HandleModuleError(code,
// update); }.
runtime::Outcome HandleModuleError(int code, DiskUpdate& update);

// When the current disk has begun to build new BBS files (Backups), closes `update`'s files
// and puts FAREA.DAT and USERS.SUP right (SettleBbsFiles, called directly: a failure while a
// handler runs is not dispatched again): before the disk's commit point its work files are
// deleted and the live files were never touched; after it the update is finished. What a
// failure leaves is left for the next start. Returns what settling found and did; Nothing when
// the disk built nothing.
Settlement RestoreBackups(DiskUpdate& update);

// What RestoreBackups did, in lines for a box: "Old Files were Restored" when the BBS files are
// as before the disk; otherwise that the update was finished, that it is half done and the next
// start finishes it, that work files are left for the next start to delete, or that the files
// match neither side of it.
std::vector<std::string> RestoredLines(const Settlement& settlement);

// What RestoreBackups did, in words for standard error: "" when the BBS files are as before the
// disk; otherwise that the update was finished, that it is half done and the next start finishes
// it, that work files are left for the next start to delete, or that the files match neither side.
std::string Aftermath(const Settlement& settlement);

// Whether RestoreBackups left the BBS files as before the disk, with no work file left.
bool AsBefore(const Settlement& settlement);

// Ends the run for a failure of the current disk that has a message of its own: puts the BBS
// files right (RestoreBackups), shows a red box with the refusal's message and consequence (or,
// when the files are not as before the disk now, what RestoreBackups did), waits for a key and
// ends the run, with the disk not installed and the refusal's cause noted for standard error
// (runtime::NoteFailure).
[[noreturn]] void FailDisk(DiskUpdate& update, const CommitRefusal& refusal);

}  // namespace recovery
