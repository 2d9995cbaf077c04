// The commit of a disk's new BBS files: the checks before its commit point, the journal, the
// renames after it.
#include "recovery/bbs_commit.h"

#include <string>
#include <utility>

#include "recovery/journal_file.h"
#include "recovery/measuring.h"

namespace recovery {

using namespace bbsformat;
using platform::Status;

namespace {

// The backup-to-be takes the backup's name. Without a backup-to-be (settling after it was
// moved) the backup is made anew unless `backup_is_old`.
Status MoveBackup(const MworkDirectory& mwork, const PairNames& names, bool backup_is_old) {
    bool staged = false;
    if (Status status = mwork.Exists(names.staged, staged); !status.ok()) return status;
    if (!staged && backup_is_old) return Status::Ok();
    if (!staged) {
        Status status = mwork.Link(names.live, names.staged);
        if (status.code() == platform::IllegalFunctionCall) status = StageByCopy(mwork, names);
        if (!status.ok()) return status;
    }
    return mwork.Replace(names.staged, names.backup);
}

}  // namespace

void UpdateFiles::Close() {
    // Nothing buffered matters any more: what was to be kept was flushed for the journal.
    (void)Areas.Close();
    AreasWork.Discard();
    (void)Users.Close();
    (void)UsersWork.Close();
    (void)History.Close();
    (void)HistoryWork.Close();
    AreasRead = {};
    UsersRead = {};
    HistoryRead = {};
}

// Gives the work file the rights of the live file as it was read, before the work file is
// flushed, so that the flush makes them durable with its contents.
void BbsCommit::AddKeepingRights(const PairNames& names, platform::WriteBehindFile& live,
                                 platform::WriteBehindFile& work) {
    steps_.push_back([this, &names, &live, &work] {
        return TakeLiveRights(mwork_, names.live, live, work, refusal_);
    });
}

// Takes the live file's contents from its open file, which knows them from the bytes the
// update read: it is not read again. A backup-to-be made by copying must hold them.
template <typename Live>
void BbsCommit::AddLiveContents(Live& live, JournalPair& entry) {
    entry.present = true;
    steps_.push_back([&live, &entry] { return live.Contents(entry.before); });
}

// Flushes the work file and takes its contents from its open file, which knows them from the
// bytes the update wrote.
template <typename Work>
void BbsCommit::AddFlushedContents(Work& work, JournalPair& entry) {
    steps_.push_back([&work] { return work.Sync(); });
    steps_.push_back([&work, &entry] { return work.Contents(entry.after); });
}

// What could stop the renames after the commit point is found before it: a name that the
// commit renames over or makes must hold an ordinary file that may be replaced, or nothing.
void BbsCommit::AddReplaceableChecks() {
    steps_.push_back([this] { return CheckMworkReplaceable(mwork_, refusal_); });
    for (const LivePair& pair : pairs_) {
        for (std::string_view name : {pair.names->live, pair.names->backup, pair.names->staged}) {
            steps_.push_back([this, name] { return CheckReplaceable(mwork_, name, refusal_); });
        }
    }
    steps_.push_back([this] { return CheckReplaceable(mwork_, JournalName, refusal_); });
}

BbsCommit::BbsCommit(const MworkDirectory& mwork, UpdateFiles& files, bool farea, bool users,
                     bool history)
    : mwork_(mwork), files_(files), farea_(farea), users_(users), history_(history) {
    pairs_.reserve(3);  // the steps hold references to its elements
    // The history's pair first: the renames go in this order, which settling without a journal
    // relies on (NoRenameYet).
    if (history) {
        pairs_.push_back(
            {&HistoryNames, &files.History, &files.HistoryRead, &journal_.history, {}, {}, {}});
        AddKeepingRights(HistoryNames, files.History, files.HistoryWork);
        AddLiveContents(files.History, journal_.history);
    }
    if (farea) {
        pairs_.push_back(
            {&FareaNames, &files.Areas, &files.AreasRead, &journal_.farea, {}, {}, {}});
        AddKeepingRights(FareaNames, files.Areas, files.AreasWork);
        AddLiveContents(files.Areas, journal_.farea);
    }
    if (users) {
        pairs_.push_back(
            {&UsersNames, &files.Users, &files.UsersRead, &journal_.users, {}, {}, {}});
        AddKeepingRights(UsersNames, files.Users, files.UsersWork);
        AddLiveContents(files.Users, journal_.users);
    }
    AddReplaceableChecks();
    for (LivePair& pair : pairs_) {
        steps_.push_back([this, &pair] { return StageBackup(pair); });
        // The live file at once, as the link left it: a change after this shows as a later
        // time of change when the identities are taken (TakeStagedIdentities).
        steps_.push_back([this, &pair] { return mwork_.Identify(pair.names->live, pair.linked); });
    }
    // The work files are flushed after the hard links, so that the clock leaves the tick of
    // the links' change while they are written out (TakeStagedIdentities waits for that).
    if (history) AddFlushedContents(files.HistoryWork, journal_.history);
    if (farea) AddFlushedContents(files.AreasWork, journal_.farea);
    if (users) AddFlushedContents(files.UsersWork, journal_.users);
    // Again: a box that waited at a flush gave another program time to change what stands
    // at those names.
    AddReplaceableChecks();
    // The work names, the backups-to-be, and a live file that counting has just created, are
    // made durable with the directory.
    steps_.push_back([this] { return mwork_.Sync(); });
    steps_.push_back([this] { return TakeStagedIdentities(); });
    steps_.push_back([this] { return VerifyAndWriteJournal(); });
    // The commit point is passed: what follows only finishes the update.
    for (const LivePair& pair : pairs_) {
        const PairNames* names = pair.names;
        steps_.push_back([this, names] { return MoveBackup(mwork_, *names, false); });
        steps_.push_back([this, names] { return mwork_.Replace(names->work, names->live); });
    }
    steps_.push_back([this] { return mwork_.Sync(); });
    steps_.push_back([this] {
        files_.Close();
        return Status::Ok();
    });
    steps_.push_back([this] { return FinishUpdate(mwork_); });
}

Status BbsCommit::Run() {
    for (; next_ < steps_.size(); ++next_) {
        if (Status status = steps_[next_](); !status.ok()) return status;
        if (refusal_) return Status::Ok();
    }
    files_.Committed = false;
    files_.Finished = true;
    return Status::Ok();
}

void BbsCommit::Refuse(std::string message, std::string consequence, std::string cause) {
    refusal_ = CommitRefusal{std::move(message), std::move(consequence), std::move(cause)};
}

// Gives the live file its backup-to-be name: a hard link, or, where the file system refuses
// hard links, a flushed copy of the file as it is open, which must hold what the update read.
// The live file is checked first, so that a retry sees what another program did meanwhile.
Status BbsCommit::StageBackup(LivePair& pair) {
    const PairNames& names = *pair.names;
    if (Status status = CheckLiveFile(pair); !status.ok() || refusal_) return status;
    if (Status status = mwork_.KillIfThere(names.staged); !status.ok()) return status;
    Status status = mwork_.Link(names.live, names.staged);
    if (status.code() == platform::IllegalFunctionCall) {
        FileContents copied;
        status = pair.live->CopyTo(mwork_.Files(), mwork_.PathOf(names.staged), copied);
        if (status.ok() && copied != pair.entry->before) {
            Refuse(std::string(names.live) + " was Changed by Another Program!",
                   "Zapok Changed Nothing: Run this Disk Again.",
                   mwork_.PathOf(names.live) + " was changed by another program before the commit");
        }
    } else if (status.code() == platform::PathFileAccessError) {
        // The host's own words say why, as the file system gave them.
        const std::string& detail = status.detail();
        const std::size_t colon = detail.rfind(": ");
        Refuse(std::string(names.live) + " Can NOT be Linked as " + std::string(names.staged) + "!",
               (colon == std::string::npos ? detail : detail.substr(colon + 2)) +
                   ": Zapok Changed Nothing.",
               // A drive's detail names both files already ("C:\\BBS\\MWORK\\FAREA.DAT cannot be
               // linked as C:\\BBS\\MWORK\\FAREA.ZBK: ..."); another's is said after them.
               (detail.starts_with(mwork_.PathOf(names.live) + " ")
                    ? detail
                    : mwork_.PathOf(names.live) + " cannot be linked as " +
                          mwork_.PathOf(names.staged) + ": " + detail) +
                   " (error " + std::to_string(status.code()) + ")");
        return Status::Ok();
    }
    return status;
}

// The live files and their backups-to-be as the checks at the commit point are to find them.
// A hard link changes the time of change of the live file; its identity is taken again, once
// the clock has left that tick, and must be the file read in every other way, with the time
// of change that it had just after the link.
Status BbsCommit::TakeStagedIdentities() {
    for (LivePair& pair : pairs_) {
        const PairNames& names = *pair.names;
        platform::FileIdentity live;
        if (Status status = IdentifyPastTick(
                [&](platform::FileIdentity& identity) {
                    return mwork_.Identify(names.live, identity);
                },
                live);
            !status.ok()) {
            return status;
        }
        if (Status status = mwork_.Identify(names.staged, pair.staged); !status.ok()) {
            return status;
        }
        platform::FileIdentity relinked = *pair.read;
        relinked.changed = pair.linked.changed;
        if (!live.Unchanged(relinked)) {
            Refuse(std::string(names.live) + " was Changed by Another Program!",
                   "Zapok Changed Nothing: Run this Disk Again.",
                   mwork_.PathOf(names.live) + " was changed by another program before the commit");
            return Status::Ok();
        }
        pair.expected = live;
    }
    return Status::Ok();
}

// Refuses unless the work name still leads to the file written, with the length written.
template <typename Work>
Status BbsCommit::CheckWorkFile(std::string_view name, Work& work) {
    platform::FileIdentity written, found;
    if (Status status = work.Identify(written); !status.ok()) return status;
    if (Status status = mwork_.Identify(name, found); !status.ok()) return status;
    if (found.kind == platform::FileIdentity::Missing) {
        Refuse("Zapok's Work File " + std::string(name) + " was Removed!",
               "Another Program Removed it: Zapok Changed Nothing.",
               "zapok's work file " + mwork_.PathOf(name) +
                   " was removed by another program before the commit");
    } else if (!found.SameFile(written) || found.length != work.LengthWritten()) {
        Refuse("Zapok's Work File " + std::string(name) + " was Changed!",
               "Another Program Changed it: Zapok Changed Nothing.",
               "zapok's work file " + mwork_.PathOf(name) +
                   " was changed by another program before the commit");
    }
    return Status::Ok();
}

// Refuses unless the live file is still the one that was read, unchanged (its time of change
// as expected once its backup-to-be was made), and its backup-to-be as made.
Status BbsCommit::CheckLiveFile(const LivePair& pair) {
    const PairNames& names = *pair.names;
    const bool staged = pair.staged.kind != platform::FileIdentity::Missing;
    platform::FileIdentity live, found;
    if (Status status = mwork_.Identify(names.live, live); !status.ok()) return status;
    if (Status status = mwork_.Identify(names.staged, found); !status.ok()) return status;
    // The backup-to-be first: removing a hard link changes the time of change of the live file.
    // A copy must keep its length too; a link is the live file, checked next.
    const bool copied = staged && !pair.staged.SameFile(pair.expected);
    if (staged &&
        (!found.SameFile(pair.staged) || (copied && found.length != pair.staged.length))) {
        Refuse("Zapok's Work File " + std::string(names.staged) + " was Changed!",
               "Another Program Changed it: Zapok Changed Nothing.",
               "zapok's work file " + mwork_.PathOf(names.staged) +
                   " was changed by another program before the commit");
    } else if (!live.Unchanged(staged ? pair.expected : *pair.read)) {
        Refuse(std::string(names.live) + " was Changed by Another Program!",
               "Zapok Changed Nothing: Run this Disk Again.",
               mwork_.PathOf(names.live) + " was changed by another program before the commit");
    }
    return Status::Ok();
}

namespace {

// Whether the times of the live file `identity` can leave a write unseen that comes in the tick
// of the commit's own change of the file (the hard link to its backup-to-be): the two share a
// time of change, and no wait afterwards tells them apart. So where the times are whole seconds
// (FAT, ext3), and where a server or a file system program sets them from a clock of its own,
// whose tick is not known (FUSE, NFS, SMB; fusefat leaves them as they were). Where this
// machine's kernel sets them in nanoseconds the tick is its file clock's, a few milliseconds at
// most, and the contents are not read again, which would cost a read of both files at every
// disk.
bool TimesCannotTell(const platform::FileIdentity& identity) {
    return !identity.kernel_times || identity.changed % 1'000'000'000 == 0;
}

}  // namespace

// Where the times of the live file cannot tell (TimesCannotTell), refuses unless the file, read
// whole through a new open, holds what the update read: a write in the tick in which its
// backup-to-be was made leaves them as that left them.
Status BbsCommit::CheckLiveContents(const LivePair& pair) {
    if (!TimesCannotTell(pair.expected)) return Status::Ok();
    FileContents now;
    if (Status status = pair.live->ContentsNow(now); !status.ok()) return status;
    if (now != pair.entry->before) {
        Refuse(
            std::string(pair.names->live) + " was Changed by Another Program!",
            "Zapok Changed Nothing: Run this Disk Again.",
            mwork_.PathOf(pair.names->live) + " was changed by another program before the commit");
    }
    return Status::Ok();
}

// The checks that must see the files as they are at the commit point, and the journal: one
// step, so that a retry runs them all again. The contents that are read again come first, so
// that the checks of names and times, which see every change after the tick of the last
// identity taken, come last before the journal.
Status BbsCommit::VerifyAndWriteJournal() {
    for (const LivePair& pair : pairs_) {
        if (Status status = CheckLiveContents(pair); !status.ok() || refusal_) return status;
    }
    for (const LivePair& pair : pairs_) {
        Status status = pair.names == &FareaNames ? CheckWorkFile(FareaNames.work, files_.AreasWork)
                        : pair.names == &UsersNames
                            ? CheckWorkFile(UsersNames.work, files_.UsersWork)
                            : CheckWorkFile(HistoryNames.work, files_.HistoryWork);
        if (status.ok() && !refusal_) status = CheckLiveFile(pair);
        if (!status.ok() || refusal_) return status;
    }
    if (Status status = WriteJournal(mwork_, journal_); !status.ok()) return status;
    files_.Committed = true;
    return Status::Ok();
}

}  // namespace recovery
