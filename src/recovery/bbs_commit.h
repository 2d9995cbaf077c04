// The commit of one disk's new BBS files FAREA.DAT, USERS.SUP and ZAPOK.HST in BbsRoot\MWORK,
// over a file system: it returns the status of the step that failed, and leaves the dispatch of
// the failure to its caller. The installer drives it through disk_update.h, one failure dispatch
// around the commit; zapok --undo calls it directly.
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
// that the live files, the backups and MWORK may be replaced (commit_rights.h), gives each live
// file its backup-to-be name by a hard link (FAREA.ZBK, USERS.ZBK), and flushes the work files
// (while the clock leaves the tick of the links' change, see IdentifyPastTick). Then it checks
// that each work name still leads to the file written, with the length written, and that each
// live file is still the one that was read, unchanged (where its times cannot tell a write in
// the tick of its hard link, as on FAT and ext3, it is read again); otherwise nothing is
// committed. Then it writes and flushes the journal ZAPOK.JNL (journal_file.h), which holds the
// length and checksum of each file before and after the update: that is the commit point, from
// which on the update is finished whatever happens. Only renames follow: the backup-to-be over
// the backup (FAREA.OLD, USERS.OLD), the work file over the live file, so the live name never
// disappears; the journal is deleted last. What an interruption leaves, settling puts right
// (settling.h).
//
// The history of the disks (ZAPOK.HST, recovery/disk_history.h) is a third file of the update:
// its new contents, the old ones with the disk's entry added, are built as ZAPOK.HSN and put in
// place by the same commit (backup ZAPOK.HSO, backup-to-be ZAPOK.HSZ), so that at every instant
// the history tells of the files as they are. Every commit of zapok's holds the history, and
// the commit renames its pair first.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bbsformat/journal.h"
#include "bbsformat/mwork_names.h"
#include "platform/base/status.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "recovery/commit_rights.h"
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

    void AddKeepingRights(const bbsformat::PairNames& names, platform::WriteBehindFile& live,
                          platform::WriteBehindFile& work);
    template <typename Live>
    void AddLiveContents(Live& live, bbsformat::JournalPair& entry);
    template <typename Work>
    void AddFlushedContents(Work& work, bbsformat::JournalPair& entry);
    template <typename Work>
    platform::Status CheckWorkFile(std::string_view name, Work& work);
    void AddReplaceableChecks();
    platform::Status CheckLiveFile(const LivePair& pair);
    platform::Status CheckLiveContents(const LivePair& pair);
    platform::Status StageBackup(LivePair& pair);
    platform::Status TakeStagedIdentities();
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
