// Settling: putting FAREA.DAT, USERS.SUP and ZAPOK.HST right in BbsRoot\MWORK after an
// interruption, over a file system, from what stands at each name when it starts, never from the
// step the journal says was reached: with a valid journal each pair is finished (rolled
// forward) from wherever its new and its old contents stand, told by length and checksum;
// without one the work files and backups-to-be are deleted (the live files and backups were
// never touched), a backup-to-be only beside the live file it was made from. It deletes a file
// only when another name holds the same bytes or it is a work file whose contents the outcome
// does not need. A file that matches neither its old nor its new contents, or names that allow
// neither a whole old nor a whole new BBS, are never guessed at: nothing is changed and the
// findings are reported. A journal without a whole record is never guessed at either: the names
// in MWORK decide (NoRenameYet) whether undoing is sound, and nothing changes where it is not.
// The start-up settles before anything else, and so do the error recovery and a stop by a
// signal; zapok --check foresees it from the same decisions. Each routine returns what it found
// and did, with the status of the operation that failed, and leaves the dispatch of the failure
// to its caller (disk_update.h).
#pragma once

#include <string>
#include <vector>

#include "platform/base/status.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// What settling found and did. When an operation failed, `kind` says what was done before it.
struct Settlement {
    enum Kind {
        Nothing,      // no journal, no work file
        Finished,     // the update was committed and is finished now, its journal deleted
        Undone,       // work files without a journal: deleted, the live files as they were
        Unexplained,  // a file matches neither its old nor its new contents: nothing changed
        Undecided,    // no journal that can be read, and a rename may have happened: nothing
                      // changed
        InTheWay,     // not an ordinary file at a name that settling acts on: nothing changed
        Changed,      // a live file is missing, or is not the file its backup-to-be was made
                      // from, so that neither a whole old nor a whole new BBS can be had:
                      // nothing changed
    } kind = Nothing;
    // The files that the update replaces or was to replace, as its journal says or, without
    // one, as the work files and backups-to-be that stand show.
    struct Held {
        bool farea = false, users = false, history = false;
    } held;
    // Undone: every file of the update was found to be the file that its backup-to-be was made
    // from, as it was before the update (without a backup-to-be nothing tells).
    bool verified = false;
    bool committed = false;  // the update was committed (a valid journal, or known)
    // Known to the caller: the update has not passed its commit point (the update of this run,
    // whose commit has not passed it), so that no rename has happened.
    bool uncommitted = false;
    // For Unexplained one line per file (ExplainPair); for Undecided what the journal is and
    // what stands at the names of each pair; for InTheWay one line per name (NotAFile); for
    // Changed one line per file that is wrong, then what stands at the names of each pair.
    std::vector<std::string> findings;
    platform::Status status;  // Ok, or the failed operation: the rest is left for later

    // The update was of the history alone: the index files of a disk whose areas are
    // installed.
    bool HistoryAlone() const { return held.history && !held.farea && !held.users; }
};

// Puts FAREA.DAT, USERS.SUP and ZAPOK.HST right from the files in `mwork`, as described at the
// top; also deletes a left-over TEMP.LST, and, when it undoes an update, an empty ZAPOK.HST
// (made for the update to build on). `earlier` is what an earlier try found and did: a try after a
// failed one goes on from it, as a start after a crash does. A first try is given `committed`
// or `uncommitted` when the caller knows whether the update was committed
// (UpdateFiles::Committed).
Settlement SettleBbsFiles(const MworkDirectory& mwork, Settlement earlier = {});

// What SettleBbsFiles would find and do at a start of zapok now, without changing anything:
// Finished and Undone say what it would do, the other kinds what it would find.
Settlement ForeseeSettlement(const MworkDirectory& mwork);

}  // namespace recovery
