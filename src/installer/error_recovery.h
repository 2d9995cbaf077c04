// The program-wide error handler of HandlerMode failures and the restore of the BBS files
// that the update of the current disk replaced.
#pragma once

#include "installer/dispatch.h"

namespace installer {

// Shows the message box of failure `code` and decides: Retry for a cause the operator can
// remove (68, 57, 71, 75), EndRun otherwise. The general branch restores the backups first.
Outcome HandleModuleError(int code);

// Puts FAREA.OLD back as FAREA.DAT and USERS.OLD as USERS.SUP, each only when its backup was
// made for the current disk (Backups). A step that fails is skipped.
void RestoreBackups();

}  // namespace installer
