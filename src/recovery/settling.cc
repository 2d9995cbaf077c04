// Settling after an interruption: rolling a committed update forward, undoing one that was not
// committed.
#include "recovery/settling.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "bbsformat/journal.h"
#include "bbsformat/mwork_names.h"
#include "recovery/found_names.h"
#include "recovery/journal_file.h"
#include "recovery/mwork_directory.h"

namespace recovery {

using namespace bbsformat;
using platform::Status;

namespace {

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

}  // namespace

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

}  // namespace recovery
