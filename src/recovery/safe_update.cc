// The commit of a disk's new BBS files, the checks before its commit point, the journal and
// settling after an interruption, over a file system.
#include "recovery/safe_update.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "platform/checksum.h"
#include "platform/files.h"
#include "platform/little_endian.h"

namespace recovery {

namespace {

using platform::Crc32;
using platform::GetLe;
using platform::PutLe;
using platform::Status;

constexpr std::string_view Magic = "ZAPOKJNL";
constexpr std::uint16_t Version = 1;

BrokenCommit broken_commit = BrokenCommit::None;

// The backup-to-be takes the backup's name. Without a backup-to-be (settling after it was
// moved) the backup is made anew unless `backup_is_old`.
Status MoveBackup(const MworkDirectory& mwork, const PairNames& names, bool backup_is_old) {
    bool staged = false;
    if (Status status = mwork.Exists(names.staged, staged); !status.ok()) return status;
    if (!staged && backup_is_old) return Status::Ok();
    if (!staged) {
        if (Status status = mwork.Link(names.live, names.staged); !status.ok()) return status;
    }
    return mwork.Replace(names.staged, names.backup);
}

// Then the work file takes the live name, which so never disappears.
Status MoveIntoPlace(const MworkDirectory& mwork, const PairNames& names, bool backup_is_old) {
    if (Status status = MoveBackup(mwork, names, backup_is_old); !status.ok()) return status;
    return mwork.Replace(names.work, names.live);
}

Status WriteJournal(const MworkDirectory& mwork, const Journal& journal) {
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    // Made new, so that no other name of an existing file is written through.
    Status status = mwork.KillIfThere(JournalName);
    if (!status.ok()) return status;
    platform::StreamFile file;
    status = file.Open(mwork.Files(), mwork.PathOf(JournalName), platform::OpenMode::CreateNew,
                       platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    if (status = file.Write(bytes); !status.ok()) return status;
    if (status = file.Sync(); !status.ok()) return status;
    if (status = file.Close(); !status.ok()) return status;
    return mwork.Sync();
}

Status FinishUpdate(const MworkDirectory& mwork) {
    if (Status status = mwork.KillIfThere(JournalName); !status.ok()) return status;
    return mwork.Sync();
}

// What the roll forward must do for one pair.
struct PairPlan {
    bool move = false;           // the work file is to take the live name
    bool backup_is_old = false;  // the backup holds the old contents already
    bool delete_work = false;    // a work file is left over from a finished move
};

// Decides the roll forward of one pair from its files; `finding` is set instead when they
// match neither the old nor the new contents.
Status PlanPair(const MworkDirectory& mwork, const PairNames& names, const JournalPair& pair,
                PairPlan& plan, std::optional<std::string>& finding) {
    plan = PairPlan{};
    PairFound found;
    if (Status status = MeasurePair(mwork, names, found); !status.ok()) return status;
    finding = ExplainPair(names, pair, found);
    if (finding) return Status::Ok();
    if (found.live == pair.after) {
        plan.delete_work = found.work.has_value();
        return Status::Ok();
    }
    plan.move = true;
    // Without its backup-to-be the backup may hold the old contents already (moved before
    // the interruption), or must be made anew.
    bool staged = false;
    if (Status status = mwork.Exists(names.staged, staged); !status.ok() || staged) return status;
    std::optional<FileContents> backup;
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.backup), backup);
        !status.ok()) {
        return status;
    }
    plan.backup_is_old = backup == pair.before;
    return Status::Ok();
}

Status RollForward(const MworkDirectory& mwork, const Journal& journal, Settlement& settlement) {
    PairPlan farea, users;
    for (const auto& [names, pair, plan] : {std::tuple{FareaNames, journal.farea, &farea},
                                            std::tuple{UsersNames, journal.users, &users}}) {
        if (!pair.present) continue;
        std::optional<std::string> finding;
        if (Status status = PlanPair(mwork, names, pair, *plan, finding); !status.ok()) {
            return status;
        }
        if (finding) settlement.findings.push_back(*finding);
    }
    if (!settlement.findings.empty()) {
        settlement.kind = Settlement::Unexplained;
        return Status::Ok();
    }
    for (const auto& [names, plan] : {std::pair{FareaNames, farea}, std::pair{UsersNames, users}}) {
        if (plan.move) {
            if (Status status = MoveIntoPlace(mwork, names, plan.backup_is_old); !status.ok()) {
                return status;
            }
        }
        if (plan.delete_work) {
            if (Status status = mwork.Kill(names.work); !status.ok()) return status;
        }
        if (Status status = mwork.KillIfThere(names.staged); !status.ok()) return status;
    }
    if (Status status = mwork.Sync(); !status.ok()) return status;
    if (Status status = FinishUpdate(mwork); !status.ok()) return status;
    settlement.kind = Settlement::Finished;
    return Status::Ok();
}

Status Settle(const MworkDirectory& mwork, Settlement& settlement) {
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
            Status status = RollForward(mwork, *journal, settlement);
            if (!status.ok() || settlement.kind != Settlement::Finished) return status;
            return mwork.KillIfThere(AreaListName);
        }
        // A journal that was not written whole: the commit point was never passed.
        if (Status status = mwork.Kill(JournalName); !status.ok()) return status;
        settlement.kind = Settlement::Undone;
    } else if (settlement.committed) {
        // The journal of a committed update is deleted only once its files are in place (by
        // the commit or an earlier try): only the flush of the names may be missing.
        if (Status status = mwork.Sync(); !status.ok()) return status;
        settlement.kind = Settlement::Finished;
        return mwork.KillIfThere(AreaListName);
    }
    for (std::string_view name :
         {FareaNames.work, FareaNames.staged, UsersNames.work, UsersNames.staged, AreaListName}) {
        bool exists = false;
        if (Status status = mwork.Exists(name, exists); !status.ok()) return status;
        if (!exists) continue;
        if (Status status = mwork.Kill(name); !status.ok()) return status;
        settlement.kind = Settlement::Undone;
    }
    if (settlement.kind == Settlement::Undone) return mwork.Sync();
    return Status::Ok();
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
    AreasRead = {};
    UsersRead = {};
}

std::string MworkDirectory::PathOf(std::string_view name) const {
    return path_ + "\\" + std::string(name);
}

Status MworkDirectory::Exists(std::string_view name, bool& exists) const {
    std::string found;
    Status status = fs_.FindFirst(PathOf(name), found);
    exists = status.ok() && !found.empty();
    return status;
}

Status MworkDirectory::Kill(std::string_view name) const { return fs_.Delete(PathOf(name)); }

Status MworkDirectory::KillIfThere(std::string_view name) const {
    bool exists = false;
    if (Status status = Exists(name, exists); !status.ok() || !exists) return status;
    return Kill(name);
}

Status MworkDirectory::Replace(std::string_view from, std::string_view to) const {
    return fs_.Replace(PathOf(from), PathOf(to));
}

Status MworkDirectory::Link(std::string_view from, std::string_view to) const {
    return fs_.Link(PathOf(from), PathOf(to));
}

Status MworkDirectory::Sync() const { return fs_.SyncDirectory(path_); }

Status MworkDirectory::Identify(std::string_view name, platform::FileIdentity& identity) const {
    return fs_.Identify(PathOf(name), identity);
}

Status MeasureFile(platform::FileSystem& fs, std::string_view path,
                   std::optional<FileContents>& contents) {
    contents.reset();
    platform::FileIdentity identity;
    if (Status status = fs.Identify(path, identity); !status.ok()) return status;
    if (identity.kind != platform::FileIdentity::File) return Status::Ok();
    platform::StreamFile file;
    Status status =
        file.Open(fs, path, platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    FileContents measured;
    if (status = file.Contents(measured); !status.ok()) return status;
    // A file that was only read loses nothing when its closing fails.
    (void)file.Close();
    contents = measured;
    return Status::Ok();
}

Status ReadJournal(platform::FileSystem& fs, std::string_view path,
                   std::optional<Journal>& journal) {
    journal.reset();
    platform::StreamFile file;
    Status status =
        file.Open(fs, path, platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    std::uint64_t length = 0;
    if (status = file.Length(length); !status.ok()) return status;
    // One byte more than a journal, so that a longer file is not taken for one.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, JournalLength + 1)));
    if (status = file.Read(bytes); !status.ok()) return status;
    (void)file.Close();
    Journal decoded;
    if (DecodeJournal(bytes, decoded)) journal = decoded;
    return Status::Ok();
}

Status MeasurePair(const MworkDirectory& mwork, const PairNames& names, PairFound& found) {
    found = PairFound{};
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.live), found.live);
        !status.ok()) {
        return status;
    }
    return MeasureFile(mwork.Files(), mwork.PathOf(names.work), found.work);
}

std::optional<std::string> ExplainPair(const PairNames& names, const JournalPair& pair,
                                       const PairFound& found) {
    const std::optional<FileContents>& live = found.live;
    const std::optional<FileContents>& work = found.work;
    if (live == pair.after) return std::nullopt;
    if (live == pair.before && work == pair.after) return std::nullopt;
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

std::vector<std::uint8_t> EncodeJournal(const Journal& journal) {
    std::vector<std::uint8_t> bytes(JournalLength);
    std::copy(Magic.begin(), Magic.end(), bytes.begin());
    PutLe<2>(bytes, 8, Version);
    std::size_t at = 10;
    for (const JournalPair* pair : {&journal.farea, &journal.users}) {
        PutLe<2>(bytes, at, pair->present ? 1 : 0);
        PutLe<8>(bytes, at + 2, pair->before.length);
        PutLe<4>(bytes, at + 10, pair->before.crc);
        PutLe<8>(bytes, at + 14, pair->after.length);
        PutLe<4>(bytes, at + 22, pair->after.crc);
        at += 28;  // after 2 bytes of zero
    }
    PutLe<4>(bytes, 66, Crc32(0, std::span(bytes).first(66)));
    return bytes;
}

bool DecodeJournal(std::span<const std::uint8_t> bytes, Journal& journal) {
    if (bytes.size() != JournalLength) return false;
    if (!std::equal(Magic.begin(), Magic.end(), bytes.begin())) return false;
    if (GetLe<2>(bytes, 8) != Version) return false;
    if (GetLe<4>(bytes, 66) != Crc32(0, bytes.first(66))) return false;
    std::size_t at = 10;
    for (JournalPair* pair : {&journal.farea, &journal.users}) {
        const std::uint16_t present = GetLe<2>(bytes, at);
        if (present > 1) return false;
        pair->present = present == 1;
        pair->before = {GetLe<8>(bytes, at + 2), GetLe<4>(bytes, at + 10)};
        pair->after = {GetLe<8>(bytes, at + 14), GetLe<4>(bytes, at + 22)};
        at += 28;
    }
    return true;
}

Settlement SettleBbsFiles(const MworkDirectory& mwork, Settlement earlier) {
    Settlement settlement = std::move(earlier);
    settlement.findings.clear();
    settlement.status = Settle(mwork, settlement);
    return settlement;
}

CommitRefusal RightsRefusal(std::string_view name, const platform::FileRights& rights,
                            std::string_view outcome) {
    const std::string owner = platform::UserName(rights.owner);
    return {std::string(name) + " Belongs to " + owner + ": Zapok can NOT Keep its Rights!",
            "Run Zapok as " + owner + " or as root. " + std::string(outcome)};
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
            CommitRefusal refusal = RightsRefusal(names.live, rights);
            Refuse(std::move(refusal.message), std::move(refusal.consequence));
        }
        return Status::Ok();
    });
}

// Flushes the work file and takes its contents and the live file's from their open files,
// which know them from the bytes the update wrote and read: neither is read again.
template <typename Live, typename Work>
void BbsCommit::AddMeasuring(Live& live, Work& work, JournalPair& entry) {
    entry.present = true;
    if (broken_commit != BrokenCommit::NoFlush) steps_.push_back([&work] { return work.Sync(); });
    steps_.push_back([&work, &entry] { return work.Contents(entry.after); });
    steps_.push_back([&live, &entry] { return live.Contents(entry.before); });
}

BbsCommit::BbsCommit(const MworkDirectory& mwork, UpdateFiles& files, bool farea, bool users)
    : mwork_(mwork), files_(files), farea_(farea), users_(users) {
    std::vector<const PairNames*> pairs;
    if (farea) {
        pairs.push_back(&FareaNames);
        AddKeepingRights(FareaNames, files.Areas, files.AreasWork);
        AddMeasuring(files.Areas, files.AreasWork, journal_.farea);
    }
    if (users) {
        pairs.push_back(&UsersNames);
        AddKeepingRights(UsersNames, files.Users, files.UsersWork);
        AddMeasuring(files.Users, files.UsersWork, journal_.users);
    }
    // What could stop the renames after the commit point is found before it.
    steps_.push_back([this] { return CheckMworkReplaceable(); });
    for (const PairNames* names : pairs) {
        steps_.push_back([this, names] { return CheckReplaceable(names->live); });
        steps_.push_back([this, names] { return CheckReplaceable(names->backup); });
        steps_.push_back([this, names] { return mwork_.KillIfThere(names->staged); });
        steps_.push_back([this, names] { return mwork_.Link(names->live, names->staged); });
    }
    // The work names, the backups-to-be, and a live file that counting has just created, are
    // made durable with the directory.
    if (broken_commit != BrokenCommit::NoFlush) steps_.push_back([this] { return mwork_.Sync(); });
    steps_.push_back([this] { return VerifyAndWriteJournal(); });
    // The commit point is passed: what follows only finishes the update.
    for (const PairNames* names : pairs) {
        steps_.push_back([this, names] { return MoveBackup(mwork_, *names, false); });
        steps_.push_back([this, names] { return mwork_.Replace(names->work, names->live); });
    }
    steps_.push_back([this] { return mwork_.Sync(); });
    steps_.push_back([this] {
        files_.Close();
        return Status::Ok();
    });
    if (broken_commit != BrokenCommit::NoJournal) {
        steps_.push_back([this] { return FinishUpdate(mwork_); });
    }
}

Status BbsCommit::Run() {
    for (; next_ < steps_.size(); ++next_) {
        if (Status status = steps_[next_](); !status.ok()) return status;
        if (refusal_) return Status::Ok();
    }
    files_.Committed = false;
    return Status::Ok();
}

void BbsCommit::Refuse(std::string message, std::string consequence) {
    refusal_ = CommitRefusal{std::move(message), std::move(consequence)};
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
               "It is Read-Only or Immutable: Zapok Updated Nothing.");
    }
    return Status::Ok();
}

// Refuses unless the file `name` may be renamed over: one that is immutable or append-only
// would stop the renames after the commit point.
Status BbsCommit::CheckReplaceable(std::string_view name) {
    platform::FileIdentity identity;
    if (Status status = mwork_.Identify(name, identity); !status.ok()) return status;
    if (!identity.replaceable) {
        Refuse(std::string(name) + " Can NOT be Replaced!",
               "It is Immutable or Append-Only: Zapok Updated Nothing.");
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
               "Another Program Removed it: Zapok Updated Nothing.");
    } else if (!found.SameFile(written) || found.length != work.LengthWritten()) {
        Refuse("Zapok's Work File " + std::string(name) + " was Changed!",
               "Another Program Changed it: Zapok Updated Nothing.");
    }
    return Status::Ok();
}

// Refuses unless the live file is still the one that was read, unchanged, and its
// backup-to-be a name of it.
Status BbsCommit::CheckLiveFile(const PairNames& names, const platform::FileIdentity& read) {
    platform::FileIdentity live, staged;
    if (Status status = mwork_.Identify(names.live, live); !status.ok()) return status;
    if (Status status = mwork_.Identify(names.staged, staged); !status.ok()) return status;
    if (!live.Unchanged(read)) {
        Refuse(std::string(names.live) + " was Changed by Another Program!",
               "Zapok Updated Nothing: Run this Disk Again.");
    } else if (!staged.SameFile(read)) {
        Refuse("Zapok's Work File " + std::string(names.staged) + " was Changed!",
               "Another Program Changed it: Zapok Updated Nothing.");
    }
    return Status::Ok();
}

// The checks that must see the files as they are at the commit point, and the journal: one
// step, so that a retry runs them all again.
Status BbsCommit::VerifyAndWriteJournal() {
    if (farea_) {
        Status status = CheckWorkFile(FareaNames.work, files_.AreasWork);
        if (status.ok() && !refusal_) status = CheckLiveFile(FareaNames, files_.AreasRead);
        if (!status.ok() || refusal_) return status;
    }
    if (users_) {
        Status status = CheckWorkFile(UsersNames.work, files_.UsersWork);
        if (status.ok() && !refusal_) status = CheckLiveFile(UsersNames, files_.UsersRead);
        if (!status.ok() || refusal_) return status;
    }
    if (broken_commit == BrokenCommit::NoJournal) return Status::Ok();
    if (Status status = WriteJournal(mwork_, journal_); !status.ok()) return status;
    files_.Committed = true;
    return Status::Ok();
}

void BreakCommit(BrokenCommit broken) { broken_commit = broken; }

}  // namespace recovery
