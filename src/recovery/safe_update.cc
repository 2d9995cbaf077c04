// The commit of a disk's new BBS files, the checks before its commit point, the journal and
// settling after an interruption, over a file system.
#include "recovery/safe_update.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "platform/base/little_endian.h"
#include "platform/disk/checksum.h"
#include "platform/disk/files.h"

namespace recovery {

using namespace bbsformat;

namespace {

using platform::Crc32;
using platform::GetLe;
using platform::PutLe;
using platform::Status;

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

// The names of MWORK as settling finds them: what stands at each and, where it matters, the
// length and CRC-32 of the file there, read once. A second name of a file already measured
// (a hard link) is not read again.
class FoundNames {
  public:
    explicit FoundNames(const MworkDirectory& mwork) : mwork_(mwork) {}
    const MworkDirectory& Mwork() const { return mwork_; }

    Status Identity(std::string_view name, platform::FileIdentity& identity) {
        const auto known = identities_.find(name);
        if (known != identities_.end()) {
            identity = known->second;
            return Status::Ok();
        }
        if (Status status = mwork_.Identify(name, identity); !status.ok()) return status;
        identities_.emplace(std::string(name), identity);
        return Status::Ok();
    }

    bool Stands(std::string_view name, Status& status) {
        platform::FileIdentity identity;
        status = Identity(name, identity);
        return status.ok() && identity.kind == platform::FileIdentity::File;
    }

    // Nothing when no ordinary file stands at `name`.
    Status Contents(std::string_view name, std::optional<FileContents>& contents) {
        if (const auto known = contents_.find(name); known != contents_.end()) {
            contents = known->second;
            return Status::Ok();
        }
        platform::FileIdentity identity;
        if (Status status = Identity(name, identity); !status.ok()) return status;
        contents.reset();
        for (const auto& [other, measured] : contents_) {
            const platform::FileIdentity& that = identities_.at(other);
            if (measured && identity.kind == platform::FileIdentity::File &&
                that.Unchanged(identity)) {
                contents = measured;
            }
        }
        if (!contents) {
            if (Status status = MeasureFile(mwork_.Files(), mwork_.PathOf(name), contents);
                !status.ok()) {
                return status;
            }
        }
        contents_.emplace(std::string(name), contents);
        return Status::Ok();
    }

  private:
    const MworkDirectory& mwork_;
    std::map<std::string, platform::FileIdentity, std::less<>> identities_;
    std::map<std::string, std::optional<FileContents>, std::less<>> contents_;
};

// What finishing the update does to one pair, decided from what stands at its four names.
struct PairPlan {
    // Where the backup gets the old contents from: it holds them already, the backup-to-be
    // takes its name, or the live file, not yet replaced, is given the backup-to-be's name anew
    // (after the backup-to-be was lost, or while settling made a copy of it).
    enum Backup { Kept, FromStaged, FromLive } backup = Kept;
    bool move = false;           // the work file takes the live name
    bool delete_work = false;    // a work file whose contents the live file holds already
    bool delete_staged = false;  // a backup-to-be of bytes that another name holds too
    bool remake_staged = false;  // a backup-to-be that is not the old contents, made anew
};

std::string Bytes(const std::optional<FileContents>& contents) {
    return contents ? std::to_string(contents->length) + " bytes" : std::string("missing");
}

// Decides how one pair of a committed update is finished: the live file must come to hold the
// new contents and the backup the old ones, each from a name that holds them now. `finding`
// is set instead when the names do not hold them both.
Status PlanPair(FoundNames& found, const PairNames& names, const JournalPair& pair, PairPlan& plan,
                std::optional<std::string>& finding) {
    plan = PairPlan{};
    PairFound standing;
    if (Status status = found.Contents(names.live, standing.live); !status.ok()) return status;
    if (Status status = found.Contents(names.work, standing.work); !status.ok()) return status;
    const std::optional<FileContents>& live = standing.live;
    finding = ExplainPair(names, pair, standing);
    if (finding) return Status::Ok();
    plan.move = live != pair.after;
    plan.delete_work = !plan.move && standing.work.has_value();
    std::optional<FileContents> staged, backup;
    if (Status status = found.Contents(names.staged, staged); !status.ok()) return status;
    if (Status status = found.Contents(names.backup, backup); !status.ok()) return status;
    if (backup == pair.before) {
        plan.backup = PairPlan::Kept;
    } else if (staged == pair.before) {
        plan.backup = PairPlan::FromStaged;
    } else if (live == pair.before) {
        plan.backup = PairPlan::FromLive;
        plan.remake_staged = staged.has_value();
    } else {
        finding = std::string(names.live) + ": neither " + std::string(names.backup) + " nor " +
                  std::string(names.staged) + " holds it as before the update";
        return Status::Ok();
    }
    if (staged && plan.backup == PairPlan::Kept) {
        // Left beside a backup that holds the old contents: deleted only when it is a copy of
        // what another name holds.
        if (staged != pair.before && staged != pair.after) {
            finding = std::string(names.staged) + ": " + Bytes(staged) + ", neither " +
                      std::string(names.live) + " before nor after the update";
            return Status::Ok();
        }
        plan.delete_staged = true;
    }
    return Status::Ok();
}

// Carries out the plan of one pair: the backup first, so that the live name never stands
// without the old contents at another name, then the move, then what is left over.
Status FinishPair(const MworkDirectory& mwork, const PairNames& names, const PairPlan& plan) {
    if (plan.remake_staged || plan.delete_staged) {
        if (Status status = mwork.Kill(names.staged); !status.ok()) return status;
    }
    if (plan.backup == PairPlan::FromLive) {
        Status status = mwork.Link(names.live, names.staged);
        if (status.code() == platform::IllegalFunctionCall) status = StageByCopy(mwork, names);
        if (!status.ok()) return status;
    }
    if (plan.backup != PairPlan::Kept) {
        if (Status status = mwork.Replace(names.staged, names.backup); !status.ok()) {
            return status;
        }
    }
    if (plan.move) {
        if (Status status = mwork.Replace(names.work, names.live); !status.ok()) return status;
    }
    if (plan.delete_work) {
        if (Status status = mwork.Kill(names.work); !status.ok()) return status;
    }
    return Status::Ok();
}

// The pairs of a journal, in the order of the commit's renames.
std::array<std::pair<const PairNames*, const JournalPair*>, 3> PairsOf(const Journal& journal) {
    return {{{&HistoryNames, &journal.history},
             {&FareaNames, &journal.farea},
             {&UsersNames, &journal.users}}};
}

// An update of the history alone (the index files of a disk, put in the history once the disk
// is installed) comes after one that replaced FAREA.DAT and USERS.SUP: without them the BBS
// is not whole, whatever is done to the history.
Status CheckBbsPairStands(FoundNames& found, const Settlement& settlement,
                          std::vector<std::string>& findings) {
    if (!settlement.HistoryAlone()) return Status::Ok();
    for (std::string_view name : {FareaNames.live, UsersNames.live}) {
        Status status;
        if (!found.Stands(name, status)) {
            if (!status.ok()) return status;
            findings.push_back(std::string(name) + ": missing");
        }
    }
    return Status::Ok();
}

// Whether each live file of the finished update holds, by its length, the contents that the
// journal gives it, and its backup the old ones: the box that tells of the files is made from
// what stands there afterwards.
Status CheckFinished(const MworkDirectory& mwork, const Journal& journal, Settlement& settlement) {
    FoundNames after(mwork);
    for (const auto& [names, pair] : PairsOf(journal)) {
        if (!pair->present) continue;
        for (const auto& [name, expected] :
             {std::pair{names->live, pair->after}, std::pair{names->backup, pair->before}}) {
            platform::FileIdentity identity;
            if (Status status = after.Identity(name, identity); !status.ok()) return status;
            if (identity.kind != platform::FileIdentity::File ||
                identity.length != expected.length) {
                settlement.findings.push_back(std::string(name) +
                                              ": changed by another program as Zapok finished "
                                              "the update");
            }
        }
    }
    if (!settlement.findings.empty()) settlement.kind = Settlement::Unexplained;
    return Status::Ok();
}

// With `act` false only decides: the kind says what acting would do.
Status RollForward(const MworkDirectory& mwork, const Journal& journal, Settlement& settlement,
                   bool act) {
    FoundNames found(mwork);
    PairPlan plans[3];
    int i = 0;
    for (const auto& [names, pair] : PairsOf(journal)) {
        PairPlan& plan = plans[i++];
        if (!pair->present) continue;
        std::optional<std::string> finding;
        if (Status status = PlanPair(found, *names, *pair, plan, finding); !status.ok()) {
            return status;
        }
        if (finding) settlement.findings.push_back(*finding);
    }
    if (!settlement.findings.empty()) {
        settlement.kind = Settlement::Unexplained;
        return Status::Ok();
    }
    if (Status status = CheckBbsPairStands(found, settlement, settlement.findings); !status.ok()) {
        return status;
    }
    if (!settlement.findings.empty()) {
        settlement.kind = Settlement::Changed;
        return Status::Ok();
    }
    if (!act) {
        settlement.kind = Settlement::Finished;
        return Status::Ok();
    }
    i = 0;
    for (const auto& [names, pair] : PairsOf(journal)) {
        const PairPlan& plan = plans[i++];
        if (!pair->present) continue;
        if (Status status = FinishPair(mwork, *names, plan); !status.ok()) return status;
    }
    if (Status status = mwork.Sync(); !status.ok()) return status;
    if (Status status = FinishUpdate(mwork); !status.ok()) return status;
    settlement.kind = Settlement::Finished;
    return CheckFinished(mwork, journal, settlement);
}

// Sets InTheWay with a finding for each of `names` at which something other than an ordinary
// file stands.
Status FindInTheWay(const MworkDirectory& mwork, std::initializer_list<std::string_view> names,
                    Settlement& settlement) {
    for (std::string_view name : names) {
        platform::FileIdentity found;
        if (Status status = mwork.Identify(name, found); !status.ok()) return status;
        if (const std::optional<std::string> finding = NotAFile(name, found)) {
            settlement.findings.push_back(*finding);
            settlement.kind = Settlement::InTheWay;
        }
    }
    return Status::Ok();
}

// What the backup-to-be of a pair is to its live file.
enum class StagedIs {
    TheLiveFile,  // a second name of it, or a whole copy
    ACopyCut,     // a copy cut short where it was being made: the live file's first bytes
    Other,        // the live file is missing or is another file
};

StagedIs JudgeStaged(FoundNames& found, const PairNames& names, Status& status) {
    platform::FileIdentity live, staged;
    if (status = found.Identity(names.live, live); !status.ok()) return StagedIs::Other;
    if (status = found.Identity(names.staged, staged); !status.ok()) return StagedIs::Other;
    if (live.kind != platform::FileIdentity::File) return StagedIs::Other;
    if (live.SameFile(staged)) return StagedIs::TheLiveFile;
    std::optional<FileContents> staged_contents, live_part;
    if (status = found.Contents(names.staged, staged_contents); !status.ok() || !staged_contents) {
        return StagedIs::Other;
    }
    if (live.length == staged.length) {
        if (status = found.Contents(names.live, live_part); !status.ok()) return StagedIs::Other;
        return live_part == staged_contents ? StagedIs::TheLiveFile : StagedIs::Other;
    }
    const MworkDirectory& mwork = found.Mwork();
    status =
        MeasurePrefix(mwork.Files(), mwork.PathOf(names.live), staged_contents->length, live_part);
    return status.ok() && live_part == staged_contents ? StagedIs::ACopyCut : StagedIs::Other;
}

// The pairs that an update without a journal was making, as the names show: those whose work
// file or backup-to-be stands.
Status FindHeld(FoundNames& found, Settlement& settlement) {
    for (const auto& [names, held] : {std::pair{&HistoryNames, &settlement.held.history},
                                      std::pair{&FareaNames, &settlement.held.farea},
                                      std::pair{&UsersNames, &settlement.held.users}}) {
        Status status;
        *held = found.Stands(names->work, status) || found.Stands(names->staged, status);
        if (!status.ok()) return status;
    }
    return Status::Ok();
}

// Whether the live file of a pair was saved anew with its work file's bytes after the work file
// was last written ("finished by hand"): then it is not the file the update read, which it read
// before it wrote the work file, and the work file is no new file that a journal committed.
Status SavedAsCopyOfWork(FoundNames& found, const PairNames& names, bool& copy) {
    copy = false;
    platform::FileIdentity live, work;
    if (Status status = found.Identity(names.live, live); !status.ok()) return status;
    if (Status status = found.Identity(names.work, work); !status.ok()) return status;
    if (live.kind != platform::FileIdentity::File || work.kind != platform::FileIdentity::File ||
        live.length != work.length || live.changed <= work.modified) {
        return Status::Ok();
    }
    std::optional<FileContents> live_contents, work_contents;
    if (Status status = found.Contents(names.live, live_contents); !status.ok()) return status;
    if (Status status = found.Contents(names.work, work_contents); !status.ok()) return status;
    copy = live_contents == work_contents;
    return Status::Ok();
}

// Whether the update's work files can go without taking the last copy of a live file with
// them: each backup-to-be must be a second name or a copy of its live file (or, in this run's
// own update, one that another program replaced since), and each live file of FAREA.DAT and
// USERS.SUP that the update was to replace must stand. Otherwise `findings`
// says what is wrong and what stands at the names. `verified` says whether every live file
// was found to be the file its backup-to-be was made from.
Status CheckUndoable(FoundNames& found, const Settlement& settlement,
                     std::vector<std::string>& findings, bool& verified) {
    verified = true;
    for (const auto& [names, held] : {std::pair{&HistoryNames, settlement.held.history},
                                      std::pair{&FareaNames, settlement.held.farea},
                                      std::pair{&UsersNames, settlement.held.users}}) {
        if (!held) continue;
        Status status;
        const bool live = found.Stands(names->live, status);
        if (!status.ok()) return status;
        const bool staged = found.Stands(names->staged, status);
        if (!status.ok()) return status;
        const std::string live_name(names->live), staged_name(names->staged);
        if (staged) {
            const StagedIs judged = JudgeStaged(found, *names, status);
            if (!status.ok()) return status;
            verified &= judged == StagedIs::TheLiveFile;
            // A live file that another program saved anew during this run's own update is
            // that program's change, which stands: the backup-to-be of what it replaced goes.
            if (judged == StagedIs::Other && !(live && settlement.uncommitted)) {
                findings.push_back(live_name + (live ? ": replaced" : ": missing") + "; " +
                                   staged_name + " holds it as it was before the update");
            }
        } else {
            verified = false;
            if (!live && names != &HistoryNames) findings.push_back(live_name + ": missing");
        }
        bool copy = false;
        if (Status status = SavedAsCopyOfWork(found, *names, copy); !status.ok()) return status;
        if (copy) {
            findings.push_back(live_name + ": saved anew as a copy of " + std::string(names->work) +
                               ", which no journal commits");
        }
    }
    return CheckBbsPairStands(found, settlement, findings);
}

// Undoes an update that was not committed: deletes its work files and backups-to-be, and, when
// `update_left` (a work file, backup-to-be or journal of it stood), a history that it created
// empty. An empty history alone is no update: it stays.
Status UndoWorkFiles(const MworkDirectory& mwork, Settlement& settlement, bool update_left) {
    // The backups-to-be first, then the work files in the reverse order of the commit's
    // renames: an interruption on the way leaves names that still show that no rename has
    // happened.
    for (std::string_view name :
         {UsersNames.staged, FareaNames.staged, HistoryNames.staged, UsersNames.work,
          FareaNames.work, HistoryNames.work, AreaListName}) {
        // Only files: what else stands at a name (during a run) is left as it stands.
        platform::FileIdentity found;
        if (Status status = mwork.Identify(name, found); !status.ok()) return status;
        if (found.kind != platform::FileIdentity::File) continue;
        if (Status status = mwork.Kill(name); !status.ok()) return status;
        settlement.kind = Settlement::Undone;
    }
    // A history that the update created empty to build on holds nothing: it goes with the
    // work files, so that an update that was not committed leaves no trace.
    platform::FileIdentity history;
    if (Status status = mwork.Identify(HistoryNames.live, history); !status.ok()) return status;
    if (update_left && history.kind == platform::FileIdentity::File && history.length == 0) {
        if (Status status = mwork.Kill(HistoryNames.live); !status.ok()) return status;
        settlement.kind = Settlement::Undone;
    }
    if (settlement.kind == Settlement::Undone) return mwork.Sync();
    return Status::Ok();
}

// "FAREA: .DAT 14080 bytes, .NEW missing, .ZBK 10240 bytes, .OLD 9000 bytes": what stands at the
// names of one pair.
Status DescribeNames(FoundNames& found, const PairNames& names, std::string& line) {
    const auto extension = [](std::string_view name) {
        return std::string(name.substr(name.find('.')));
    };
    line = std::string(names.live.substr(0, names.live.find('.'))) + ":";
    const char* separator = " ";
    for (std::string_view name : {names.live, names.work, names.staged, names.backup}) {
        platform::FileIdentity identity;
        if (Status status = found.Identity(name, identity); !status.ok()) return status;
        line += separator + extension(name) + " " +
                (identity.kind == platform::FileIdentity::File
                     ? std::to_string(identity.length) + " bytes"
                     : std::string("missing"));
        separator = ", ";
    }
    return Status::Ok();
}

// With `act` false nothing is changed, and the kind says what settling would do.
Status Settle(const MworkDirectory& mwork, Settlement& settlement, bool act) {
    // Settling deletes or renames what stands at these names: anything but a file there is
    // left for the operator, and nothing is changed. The undo of this run's own update that was
    // not committed deletes its work files and leaves the rest as it stands.
    if (!settlement.uncommitted) {
        Status status = FindInTheWay(
            mwork,
            {HistoryNames.work, HistoryNames.staged, FareaNames.work, FareaNames.staged,
             UsersNames.work, UsersNames.staged, JournalName, AreaListName},
            settlement);
        if (!status.ok() || settlement.kind == Settlement::InTheWay) return status;
    }
    bool journal_found = false;
    if (Status status = mwork.Exists(JournalName, journal_found); !status.ok()) return status;
    if (journal_found) {
        std::optional<Journal> journal;
        if (Status status = ReadJournal(mwork.Files(), mwork.PathOf(JournalName), journal);
            !status.ok()) {
            return status;
        }
        if (journal) {
            settlement.committed = true;
            settlement.held = {journal->farea.present, journal->users.present,
                               journal->history.present};
            for (const auto& [names, pair] : PairsOf(*journal)) {
                if (!pair->present) continue;
                if (Status status = FindInTheWay(mwork, {names->live, names->backup}, settlement);
                    !status.ok()) {
                    return status;
                }
            }
            if (settlement.kind == Settlement::InTheWay) return Status::Ok();
            Status status = RollForward(mwork, *journal, settlement, act);
            if (!status.ok() || settlement.kind != Settlement::Finished || !act) return status;
            return mwork.KillIfThere(AreaListName);
        }
    } else if (settlement.committed) {
        // The journal of a committed update is deleted only once its files are in place (by
        // the commit or an earlier try): only the flush of the names may be missing.
        if (Status status = mwork.Sync(); !status.ok()) return status;
        settlement.kind = Settlement::Finished;
        return mwork.KillIfThere(AreaListName);
    }
    // No journal that can be read: it may have been torn while it was written (before any
    // rename), damaged or deleted since. Unless the caller knows that the update was not
    // committed, only the names tell whether undoing is sound.
    bool no_rename = settlement.uncommitted;
    std::vector<std::string> findings;
    if (!no_rename) {
        if (Status status = NoRenameYet(mwork, no_rename, findings); !status.ok()) return status;
    }
    if (!no_rename) {
        settlement.kind = Settlement::Undecided;
        settlement.findings.push_back(
            std::string(JournalName) +
            (journal_found ? ": damaged, neither copy of its record is whole" : ": missing"));
        for (std::string& finding : findings) settlement.findings.push_back(std::move(finding));
        return Status::Ok();
    }
    FoundNames found(mwork);
    if (Status status = FindHeld(found, settlement); !status.ok()) return status;
    const bool work_left =
        settlement.held.farea || settlement.held.users || settlement.held.history;
    if (journal_found && !work_left) {
        // A journal is written only once every work file and backup-to-be stands: without any
        // of them the renames are all done, and the journal was all that was left.
        settlement.kind = Settlement::Finished;
        settlement.committed = true;
        if (!act) return Status::Ok();
        if (Status status = mwork.Kill(JournalName); !status.ok()) return status;
        if (Status status = mwork.Sync(); !status.ok()) return status;
        return mwork.KillIfThere(AreaListName);
    }
    if (work_left) {
        if (Status status =
                CheckUndoable(found, settlement, settlement.findings, settlement.verified);
            !status.ok()) {
            return status;
        }
        if (!settlement.findings.empty()) {
            settlement.kind = Settlement::Changed;
            if (journal_found) {
                settlement.findings.insert(
                    settlement.findings.begin(),
                    std::string(JournalName) + ": damaged, neither copy of its record is whole");
            }
            for (const PairNames* names : {&HistoryNames, &FareaNames, &UsersNames}) {
                std::string line;
                if (Status status = DescribeNames(found, *names, line); !status.ok()) {
                    return status;
                }
                settlement.findings.push_back(std::move(line));
            }
            return Status::Ok();
        }
    }
    if (!act) {
        if (work_left || journal_found) settlement.kind = Settlement::Undone;
        return Status::Ok();
    }
    if (journal_found) {
        if (Status status = mwork.Kill(JournalName); !status.ok()) return status;
        settlement.kind = Settlement::Undone;
    }
    return UndoWorkFiles(mwork, settlement, work_left || journal_found);
}

// "12800 bytes; 10240 before the update, 14080 after it", or where the length is one of the
// two the checksum is named: "10240 bytes as before the update, but another checksum".
std::string Mismatch(const FileContents& found, const JournalPair& pair) {
    const std::string length = std::to_string(found.length) + " bytes";
    if (found.length == pair.before.length) {
        return length + " as before the update, but another checksum";
    }
    if (found.length == pair.after.length) {
        return length + " as after the update, but another checksum";
    }
    return length + "; " + std::to_string(pair.before.length) + " before the update, " +
           std::to_string(pair.after.length) + " after it";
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

std::optional<std::string> NotAFile(std::string_view name, const platform::FileIdentity& found) {
    using platform::FileIdentity;
    if (found.kind == FileIdentity::Missing || found.kind == FileIdentity::File) {
        return std::nullopt;
    }
    return std::string(name) + ": " +
           (found.kind == FileIdentity::Directory ? "a directory" : "a special file") +
           ", not an ordinary file";
}

namespace {

// The names of one pair as they stand, for deciding without a journal.
struct PairStanding {
    platform::FileIdentity live, backup, work, staged;
    bool Has(const platform::FileIdentity& name) const {
        return name.kind == platform::FileIdentity::File;
    }
};

Status Stand(const MworkDirectory& mwork, const PairNames& names, PairStanding& standing) {
    for (const auto& [name, identity] :
         {std::pair{names.live, &standing.live}, std::pair{names.backup, &standing.backup},
          std::pair{names.work, &standing.work}, std::pair{names.staged, &standing.staged}}) {
        if (Status status = mwork.Identify(name, *identity); !status.ok()) return status;
    }
    return Status::Ok();
}

// Whether the backup is a twin of the live file: the same file, or one of the same contents
// (a backup-to-be made by copying, after it took the backup's name).
Status Twins(const MworkDirectory& mwork, const PairNames& names, const PairStanding& standing,
             bool& twins) {
    twins = false;
    if (!standing.Has(standing.live) || !standing.Has(standing.backup)) return Status::Ok();
    if (standing.live.SameFile(standing.backup)) {
        twins = true;
        return Status::Ok();
    }
    if (standing.live.length != standing.backup.length) return Status::Ok();
    std::optional<FileContents> live, backup;
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.live), live); !status.ok()) {
        return status;
    }
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.backup), backup);
        !status.ok()) {
        return status;
    }
    twins = live && live == backup;
    return Status::Ok();
}

// "FAREA: .DAT 14080 bytes, .NEW missing, .ZBK missing, .OLD 10240 bytes, the same as .DAT"
std::string DescribeStanding(const PairNames& names, const PairStanding& standing, bool twins) {
    const auto name_part = [](std::string_view name) { return name.substr(name.find('.')); };
    const auto one = [&](std::string_view name, const platform::FileIdentity& identity) {
        return std::string(name_part(name)) + " " +
               (standing.Has(identity) ? std::to_string(identity.length) + " bytes"
                                       : std::string("missing"));
    };
    std::string line = std::string(names.live.substr(0, names.live.find('.'))) + ": " +
                       one(names.live, standing.live) + ", " + one(names.work, standing.work) +
                       ", " + one(names.staged, standing.staged) + ", " +
                       one(names.backup, standing.backup);
    if (twins) line += ", the same as " + std::string(name_part(names.live));
    return line;
}

}  // namespace

Status NoRenameYet(const MworkDirectory& mwork, bool& no_rename,
                   std::vector<std::string>& findings) {
    no_rename = false;
    findings.clear();
    // The pairs in the order of the commit's renames.
    const PairNames* const names[] = {&HistoryNames, &FareaNames, &UsersNames};
    PairStanding standing[3];
    bool twins[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        if (Status status = Stand(mwork, *names[i], standing[i]); !status.ok()) return status;
    }
    // Whether a backup-to-be stands in the pairs before `end`.
    const auto staged_before = [&](int end) {
        for (int i = 0; i < end; ++i) {
            if (standing[i].Has(standing[i].staged)) return true;
        }
        return false;
    };
    int first = 0;
    while (first < 3 && !standing[first].Has(standing[first].work)) ++first;
    if (first == 3) {
        no_rename = !staged_before(3);
    } else {
        const PairStanding& pair = standing[first];
        const bool staged = pair.Has(pair.staged);
        if (!staged) {
            if (Status status = Twins(mwork, *names[first], pair, twins[first]); !status.ok()) {
                return status;
            }
        }
        // A later pair's backup-to-be may stand after the pairs before it were renamed: only
        // the first pair's backup-to-be shows that the renames have not begun.
        no_rename =
            first == 0 ? staged || !twins[first] : !staged_before(first + 1) && !twins[first];
    }
    if (!no_rename) {
        for (int i = 0; i < 3; ++i) {
            findings.push_back(DescribeStanding(*names[i], standing[i], twins[i]));
        }
    }
    return Status::Ok();
}

std::optional<std::string> ExplainPair(const PairNames& names, const JournalPair& pair,
                                       const PairFound& found) {
    const std::optional<FileContents>& live = found.live;
    const std::optional<FileContents>& work = found.work;
    if (live == pair.after) return std::nullopt;
    if ((!live || live == pair.before) && work == pair.after) return std::nullopt;
    const std::string live_name(names.live);
    if (!live) {
        return live_name + ": missing; " + std::to_string(pair.before.length) +
               " bytes before the update, " + std::to_string(pair.after.length) + " after it";
    }
    if (*live != pair.before) return live_name + ": " + Mismatch(*live, pair);
    const std::string work_name(names.work);
    if (!work) return live_name + ": as before the update, but " + work_name + " is missing";
    if (work->length != pair.after.length) {
        return live_name + ": as before the update, but " + work_name + " is " +
               std::to_string(work->length) + " bytes, not " + std::to_string(pair.after.length);
    }
    return live_name + ": as before the update, but " + work_name + " has another checksum";
}

Settlement SettleBbsFiles(const MworkDirectory& mwork, Settlement earlier) {
    Settlement settlement = std::move(earlier);
    settlement.findings.clear();
    settlement.status = Settle(mwork, settlement, true);
    return settlement;
}

Settlement ForeseeSettlement(const MworkDirectory& mwork) {
    Settlement settlement;
    settlement.status = Settle(mwork, settlement, false);
    return settlement;
}

CommitRefusal RightsRefusal(std::string_view path, const platform::FileRights& rights,
                            std::string_view outcome) {
    const std::string owner = platform::UserName(rights.owner);
    const std::string_view name = path.substr(path.find_last_of(":\\") + 1);
    return {std::string(name) + " Belongs to " + owner + ": Zapok can NOT Keep its Rights!",
            "Run Zapok as " + owner + " or as root. " + std::string(outcome),
            std::string(path) + " belongs to " + owner +
                ", and a run as this user cannot give its replacement that owner and its rights; "
                "run zapok as " +
                owner + " or as root"};
}

// Gives the work file the rights of the live file as it was read, before the work file is
// flushed, so that the flush makes them durable with its contents.
template <typename Live, typename Work>
void BbsCommit::AddKeepingRights(const PairNames& names, Live& live, Work& work) {
    steps_.push_back([this, &names, &live, &work] {
        platform::FileRights rights;
        if (Status status = live.Rights(rights); !status.ok()) return status;
        platform::RightsKept kept = platform::RightsKept::None;
        if (Status status = work.TakeRights(rights, kept); !status.ok()) return status;
        if (kept == platform::RightsKept::None) {
            CommitRefusal refusal = RightsRefusal(mwork_.PathOf(names.live), rights);
            Refuse(std::move(refusal.message), std::move(refusal.consequence),
                   std::move(refusal.cause));
        }
        return Status::Ok();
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
    steps_.push_back([this] { return CheckMworkReplaceable(); });
    for (const LivePair& pair : pairs_) {
        for (std::string_view name : {pair.names->live, pair.names->backup, pair.names->staged}) {
            steps_.push_back([this, name] { return CheckReplaceable(name); });
        }
    }
    steps_.push_back([this] { return CheckReplaceable(JournalName); });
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

// Refuses unless MWORK's names may change: a directory that is read-only or immutable would
// stop the renames after the commit point.
Status BbsCommit::CheckMworkReplaceable() {
    platform::FileIdentity identity;
    if (Status status = mwork_.Files().Identify(mwork_.DirPath(), identity); !status.ok()) {
        return status;
    }
    if (!identity.replaceable) {
        Refuse("Holvan's MWORK Directory Can NOT be Changed!",
               "It is Read-Only or Immutable: Zapok Changed Nothing.",
               mwork_.DirPath() + " cannot be changed: it is read-only or immutable");
    }
    return Status::Ok();
}

// Refuses unless what stands at `name` is an ordinary file that may be renamed over, or
// nothing: a directory or a special file, or a file that is immutable or append-only, would stop
// the renames after the commit point.
Status BbsCommit::CheckReplaceable(std::string_view name) {
    platform::FileIdentity identity;
    if (Status status = mwork_.Identify(name, identity); !status.ok()) return status;
    if (identity.kind == platform::FileIdentity::Directory) {
        Refuse("MWORK\\" + std::string(name) + " is a Directory, NOT a File!",
               "Move it out of MWORK: Zapok Changed Nothing.",
               mwork_.PathOf(name) + " is a directory, where zapok needs a file or nothing");
    } else if (identity.kind == platform::FileIdentity::Other) {
        Refuse("MWORK\\" + std::string(name) + " is a Special File, NOT a File!",
               "Move it out of MWORK: Zapok Changed Nothing.",
               mwork_.PathOf(name) + " is a special file, where zapok needs a file or nothing");
    } else if (!identity.replaceable) {
        Refuse(std::string(name) + " Can NOT be Replaced!",
               "It is Immutable or Append-Only: Zapok Changed Nothing.",
               mwork_.PathOf(name) + " cannot be replaced: it is immutable or append-only");
    }
    return Status::Ok();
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
               mwork_.PathOf(names.live) + " cannot be linked as " + std::string(names.staged) +
                   ": " + detail + " (error " + std::to_string(status.code()) + ")");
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
