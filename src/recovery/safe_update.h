// The crash-safe replacement of the BBS files FAREA.DAT and USERS.SUP in BbsRoot\MWORK, over a
// file system: each routine here returns the status of the operation that failed, and leaves
// the dispatch of the failure to its caller. The installer drives it through disk_update.h, one
// failure dispatch around the commit and one around the start-up's settling; the error
// recovery and zapok --check call it directly and act on what it found.
//
// A disk's new contents are built under work names (FAREA.NEW, USERS.NEW) while the live files
// stay as they are. Every file of the update stays open from its first use to the commit
// (UpdateFiles): FAREA.DAT from its count, locked against every other program; USERS.SUP from
// its reading; each work file from its creation. So the commit puts in place the very files that
// were written, never a file found under a work name, and can tell, without reading anything
// again where the times tell every write, whether another program changed a live file
// meanwhile.
//
// The commit does everything that can fail for a lasting reason first: it gives each work file
// the owner, group, mode and ACL of its live file (or refuses, when this user may not), checks
// that the live files, the backups and MWORK may be replaced, gives each live file its
// backup-to-be name by a hard link (FAREA.ZBK, USERS.ZBK), and flushes the work files (while the
// clock leaves the tick of the links' change, see IdentifyPastTick). Then it checks that each
// work name still leads to the file written, with the length written, and that each live file is
// still the one that was read, unchanged (where its times cannot tell a write in the tick of its
// hard link, as on FAT and ext3, it is read again); otherwise nothing is committed. Then it writes
// and flushes the journal ZAPOK.JNL, which holds the length and checksum of each file before and
// after the update: that is the commit point, from which on the update is finished whatever
// happens. Only renames follow: the backup-to-be over the backup (FAREA.OLD, USERS.OLD), the work
// file over the live file, so the live name never disappears; the journal is deleted last.
//
// Settling puts the files right from what stands at each name when it starts, never from the
// step the journal says was reached: with a valid journal each pair is finished (rolled
// forward) from wherever its new and its old contents stand, told by length and checksum;
// without one the work files and backups-to-be are deleted (the live files and backups were
// never touched), a backup-to-be only beside the live file it was made from. It deletes a file
// only when another name holds the same bytes or it is a work file whose contents the outcome
// does not need. A file that matches neither its old nor its new contents, or names that allow
// neither a whole old nor a whole new BBS, are never guessed at: nothing is changed and the
// findings are reported. The start-up settles before anything else, and so do the error
// recovery and a stop by a signal; zapok --check foresees it from the same decisions.
//
// The history of the disks (ZAPOK.HST, recovery/disk_history.h) is a third file of the update:
// its new contents, the old ones with the disk's entry added, are built as ZAPOK.HSN and put in
// place by the same commit (backup ZAPOK.HSO, backup-to-be ZAPOK.HSZ), so that at every instant
// the history tells of the files as they are. Every commit of zapok's holds the history, and
// the commit renames its pair first.
//
// The journal's layout is in bbsformat/journal.h.
// A journal without a whole record is never guessed at: settling decides from the names in MWORK
// (NoRenameYet) whether undoing is sound, and changes nothing where it is not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bbsformat/journal.h"
#include "bbsformat/mwork_names.h"
#include "platform/base/status.h"
#include "platform/disk/checksum.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "recovery/journal_file.h"
#include "recovery/measuring.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// The files of one disk's update, held open from their first use to the commit, and how far
// its commit has come.
struct UpdateFiles {
    platform::RecordFile Areas;          // FAREA.DAT, locked against every other program
    platform::FileIdentity AreasRead;    // FAREA.DAT as it was opened
    platform::RecordFile AreasWork;      // FAREA.NEW
    platform::StreamFile Users;          // USERS.SUP, read without a lock
    platform::FileIdentity UsersRead;    // USERS.SUP as it was opened
    platform::StreamFile UsersWork;      // USERS.NEW
    platform::StreamFile History;        // ZAPOK.HST, read whole
    platform::FileIdentity HistoryRead;  // ZAPOK.HST as it was opened
    platform::StreamFile HistoryWork;    // ZAPOK.HSN
    // The commit has passed its commit point and not finished: the update is committed even
    // where its journal is gone already.
    bool Committed = false;
    // The commit has put the update in place: from then on no settling undoes anything.
    bool Finished = false;

    // Closes every file and forgets the identities; Committed and Finished stay.
    void Close();
};

// Whether the live file and the work file of one pair, as found, are a state of the journal's
// update: the live file as before (or missing) and the work file as after it (the update is to
// be finished), or the live file as after it (finished). Nothing then; otherwise the finding, in a
// line of at most about 74 characters, e.g. "FAREA.DAT: 12800 bytes; 10240 before the update, 14080
// after it".
std::optional<std::string> ExplainPair(const bbsformat::PairNames& names,
                                       const bbsformat::JournalPair& pair, const PairFound& found);

// Whether the names in `mwork` show that no rename of an update has happened yet, for settling
// without a journal that can be read: then undoing is sound (the work files and backups-to-be
// are deleted, the live files were never touched). The commit renames the pairs in the order
// ZAPOK.HST, FAREA.DAT, USERS.SUP, each pair's backup-to-be over its backup, then its work file
// over its live file, and before its commit point every pair of the commit has both its work
// file and its backup-to-be. So no rename has happened while the first pair, in that order,
// whose work file stands has its backup-to-be too or a backup that is not a twin of its live
// file (the same file, or one of the same contents), if it is ZAPOK.HST's; and, if it is a later
// pair's, while neither it nor a pair before it has a backup-to-be and its backup is not a twin
// of its live file (a pair before it may have finished its renames). Without any work file, no
// rename has happened while no backup-to-be stands. Otherwise `findings` says what stands at the
// names of each pair, a line of each.
platform::Status NoRenameYet(const MworkDirectory& mwork, bool& no_rename,
                             std::vector<std::string>& findings);

// "FAREA.NEW: a directory, not an ordinary file" when something other than an ordinary file
// stands at `name`; nothing for a file or a missing name.
std::optional<std::string> NotAFile(std::string_view name, const platform::FileIdentity& found);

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

// A check before the commit point that refused the commit: the two lines of its box, and the
// sentence for standard error, which names the file by its DOS path.
struct CommitRefusal {
    std::string message;      // "Zapok's Work File FAREA.NEW was Removed!"
    std::string consequence;  // "Another Program Removed it: Zapok Changed Nothing."
    std::string cause;        // "zapok's work file C:\BBS\MWORK\FAREA.NEW was removed ..."
};

// The refusal to replace the file at the DOS path `path` because this user cannot give its
// replacement the file's owner and rights (platform::RightsKept::None): whose file it is, as
// whom to run zapok, and `outcome`.
CommitRefusal RightsRefusal(std::string_view path, const platform::FileRights& rights,
                            std::string_view outcome = "Zapok Changed Nothing.");

// The commit of one disk's work files, as described at the top, as a list of steps. Run()
// performs them in their order from the first one not yet done and stops at the first that
// fails; Run() again goes on with that one, so that a retry repeats nothing that succeeded. The
// checks at the commit point and the journal are one step: a retry runs them from the start,
// so that what another program did while the failure's box waited is seen.
class BbsCommit {
  public:
    // The work files of `farea`, `users` and `history` (at least one). REQUIRES: those are
    // open in `files`, with the live files they were made from; `files` outlives the commit.
    BbsCommit(const MworkDirectory& mwork, UpdateFiles& files, bool farea, bool users,
              bool history = false);
    BbsCommit(const BbsCommit&) = delete;
    BbsCommit& operator=(const BbsCommit&) = delete;

    // Ok when the update is in place, and when a check before the commit point refused it
    // (Refusal(): nothing was committed). Otherwise the status of the step that failed: before
    // the commit point the live files are as they were, after it the journal is left and
    // files.Committed says so.
    platform::Status Run();
    const std::optional<CommitRefusal>& Refusal() const { return refusal_; }

  private:
    // One live file of the update and what the commit learns of it.
    struct LivePair {
        const bbsformat::PairNames* names;
        platform::WriteBehindFile* live;     // the open live file
        const platform::FileIdentity* read;  // as it was opened
        const bbsformat::JournalPair* entry;
        // The live file as the checks at the commit point expect it: as it was read, with the
        // time of change that giving it its backup-to-be's name set.
        platform::FileIdentity expected;
        platform::FileIdentity staged;  // the backup-to-be as made
        platform::FileIdentity linked;  // the live file just after its backup-to-be was made
    };

    template <typename Live, typename Work>
    void AddKeepingRights(const bbsformat::PairNames& names, Live& live, Work& work);
    template <typename Live>
    void AddLiveContents(Live& live, bbsformat::JournalPair& entry);
    template <typename Work>
    void AddFlushedContents(Work& work, bbsformat::JournalPair& entry);
    template <typename Work>
    platform::Status CheckWorkFile(std::string_view name, Work& work);
    void AddReplaceableChecks();
    platform::Status CheckLiveFile(const LivePair& pair);
    platform::Status CheckLiveContents(const LivePair& pair);
    platform::Status CheckReplaceable(std::string_view name);
    platform::Status StageBackup(LivePair& pair);
    platform::Status TakeStagedIdentities();
    platform::Status CheckMworkReplaceable();
    platform::Status VerifyAndWriteJournal();
    void Refuse(std::string message, std::string consequence, std::string cause);

    MworkDirectory mwork_;
    UpdateFiles& files_;
    bool farea_, users_, history_;
    bbsformat::Journal journal_;
    std::vector<LivePair> pairs_;
    std::vector<std::function<platform::Status()>> steps_;
    std::size_t next_ = 0;
    std::optional<CommitRefusal> refusal_;
};

}  // namespace recovery
