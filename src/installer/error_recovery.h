// The program-wide error handler of HandlerMode failures and the restore of the BBS files
// that the update of the current disk replaced.
#pragma once

#include "installer/dispatch.h"

namespace installer {

// Shows the message box of failure `code` and decides: Retry for a cause the operator can
// remove (68, 57, 71, 75), EndRun otherwise. The general branch restores the backups first.
Outcome HandleModuleError(int code);

// When the current disk has begun to build new BBS files (Backups), puts FAREA.DAT and
// USERS.SUP right (SettleBbsFiles): before the disk's commit point its work files are deleted
// and the live files were never touched; after it the update is finished. A step that fails
// while a handler runs is skipped, and the rest is left for the next start.
void RestoreBackups();

}  // namespace installer
