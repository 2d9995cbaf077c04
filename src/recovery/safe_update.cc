// The commit of a disk's new BBS files, the checks before its commit point, the journal,
// settling after an interruption and the lock that keeps a second zapok out.
#include "recovery/safe_update.h"

#include <algorithm>
#include <string>

#include "platform/checksum.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/machine.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"

namespace recovery {

using namespace runtime;
using platform::GetLe;
using platform::PutLe;

UpdateFiles Update;

namespace {

using platform::Crc32;

constexpr std::string_view Magic = "ZAPOKJNL";
constexpr std::uint16_t Version = 1;

BrokenCommit broken_commit = BrokenCommit::None;
std::unique_ptr<platform::DirectoryLock> bbs_lock;

// Whether `path` names an existing file. False, with `ok` false, when the search fails.
bool Exists(const std::string& path, bool& ok) {
    std::string name;
    ok = FindFirst(path, name);
    return ok && !name.empty();
}

// The contents of the file `name` in MWORK: nothing when it does not exist. False when an
// operation failed.
bool Measure(std::string_view name, std::optional<FileContents>& contents) {
    contents.reset();
    bool ok = true;
    if (!Exists(MworkFile(name), ok)) return ok;
    platform::StreamFile file;
    if (!OpenStream(MworkFile(name), platform::OpenMode::ReadExisting, platform::Sharing::DenyNone,
                    file)) {
        return false;
    }
    FileContents measured;
    if (!Perform([&] { return file.Contents(measured); })) return false;
    (void)file.Close();
    contents = measured;
    return true;
}

bool SyncMwork() { return broken_commit == BrokenCommit::NoFlush || SyncDir(MworkDir()); }

bool KillIfThere(std::string_view name) {
    bool ok = true;
    if (!Exists(MworkFile(name), ok)) return ok;
    return Kill(MworkFile(name));
}

// The backup-to-be takes the backup's name, the work file the live name. Without a
// backup-to-be (settling after it was moved) the backup is made anew unless `backup_is_old`.
bool MoveIntoPlace(const PairNames& names, bool backup_is_old) {
    bool ok = true;
    const bool staged = Exists(MworkFile(names.staged), ok);
    if (!ok) return false;
    if (!staged && !backup_is_old && !Link(MworkFile(names.live), MworkFile(names.staged))) {
        return false;
    }
    if ((staged || !backup_is_old) && !Replace(MworkFile(names.staged), MworkFile(names.backup))) {
        return false;
    }
    return Replace(MworkFile(names.work), MworkFile(names.live));
}

bool WriteJournal(const Journal& journal) {
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    platform::StreamFile file;
    return OpenStream(MworkFile(JournalName), platform::OpenMode::ReadWriteTruncate,
                      platform::Sharing::DenyNone, file) &&
           WriteBlock(file, bytes) && SyncStream(file) && CloseStream(file) && SyncDir(MworkDir());
}

bool FinishUpdate() { return KillIfThere(JournalName) && SyncDir(MworkDir()); }

// What the roll forward must do for one pair.
struct PairPlan {
    bool move = false;           // the work file is to take the live name
    bool backup_is_old = false;  // the backup holds the old contents already
    bool delete_work = false;    // a work file is left over from a finished move
};

// Decides the roll forward of one pair from its files; false with a finding when they match
// neither the old nor the new contents. `ok` is false when an operation failed.
bool PlanPair(const PairNames& names, const JournalPair& pair, PairPlan& plan,
              std::vector<std::string>& findings, bool& ok) {
    plan = PairPlan{};
    std::optional<FileContents> live, work;
    ok = Measure(names.live, live) && Measure(names.work, work);
    if (!ok) return true;
    if (std::optional<std::string> finding = ExplainPair(names, pair, live, work)) {
        findings.push_back(*finding);
        return false;
    }
    if (live == pair.after) {
        plan.delete_work = work.has_value();
        return true;
    }
    plan.move = true;
    // Without its backup-to-be the backup may hold the old contents already (moved before
    // the interruption), or must be made anew.
    if (!Exists(MworkFile(names.staged), ok) && ok) {
        std::optional<FileContents> backup;
        ok = Measure(names.backup, backup);
        plan.backup_is_old = backup == pair.before;
    }
    return true;
}

Settlement RollForward(const Journal& journal) {
    Settlement settlement;
    settlement.kind = Settlement::Finished;
    settlement.committed = true;
    const Settlement failed{Settlement::Failed, true, {}};
    PairPlan farea, users;
    bool ok = true;
    bool explained = true;
    if (journal.farea.present) {
        explained &= PlanPair(FareaNames, journal.farea, farea, settlement.findings, ok);
    }
    if (ok && journal.users.present) {
        explained &= PlanPair(UsersNames, journal.users, users, settlement.findings, ok);
    }
    if (!ok) return failed;
    if (!explained) {
        settlement.kind = Settlement::Unexplained;
        return settlement;
    }
    for (const auto& [names, plan] : {std::pair{FareaNames, farea}, std::pair{UsersNames, users}}) {
        if (plan.move) ok = ok && MoveIntoPlace(names, plan.backup_is_old);
        if (plan.delete_work) ok = ok && Kill(MworkFile(names.work));
        ok = ok && KillIfThere(names.staged);
    }
    ok = ok && SyncDir(MworkDir()) && FinishUpdate();
    if (!ok) return failed;
    return settlement;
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

// The identity of an open file of the update.
template <typename File>
bool IdentifyOpen(File& file, platform::FileIdentity& identity) {
    return Perform([&] { return file.Identify(identity); });
}

bool IdentifyName(std::string_view name, platform::FileIdentity& identity) {
    return Perform([&] { return platform::Dos().Identify(MworkFile(name), identity); });
}

// Ends the disk unless MWORK's names may change: a directory that is read-only or immutable
// would stop the renames after the commit point.
void CheckMworkReplaceable() {
    platform::FileIdentity identity;
    Perform([&] { return platform::Dos().Identify(MworkDir(), identity); });
    if (!identity.replaceable) {
        FailDisk("Holvan's MWORK Directory Can NOT be Changed!",
                 "It is Read-Only or Immutable: Zapok Updated Nothing.");
    }
}

// Ends the disk unless the file `name` may be renamed over: one that is immutable or
// append-only would stop the renames after the commit point.
void CheckReplaceable(std::string_view name) {
    platform::FileIdentity identity;
    IdentifyName(name, identity);
    if (!identity.replaceable) {
        FailDisk(std::string(name) + " Can NOT be Replaced!",
                 "It is Immutable or Append-Only: Zapok Updated Nothing.");
    }
}

// Ends the disk unless the work name still leads to the file written, with the length written.
template <typename File>
void CheckWorkFile(std::string_view name, File& work) {
    platform::FileIdentity written, found;
    IdentifyOpen(work, written);
    IdentifyName(name, found);
    if (found.kind == platform::FileIdentity::Missing) {
        FailDisk("Zapok's Work File " + std::string(name) + " was Removed!",
                 "Another Program Removed it: Zapok Updated Nothing.");
    }
    if (!found.SameFile(written) || found.length != work.LengthWritten()) {
        FailDisk("Zapok's Work File " + std::string(name) + " was Changed!",
                 "Another Program Changed it: Zapok Updated Nothing.");
    }
}

// Ends the disk unless the live file is still the one that was read, unchanged, and its
// backup-to-be a name of it.
void CheckLiveFile(const PairNames& names, const platform::FileIdentity& read) {
    platform::FileIdentity live, staged;
    IdentifyName(names.live, live);
    IdentifyName(names.staged, staged);
    if (!live.Unchanged(read)) {
        FailDisk(std::string(names.live) + " was Changed by Another Program!",
                 "Zapok Updated Nothing: Run this Disk Again.");
    }
    if (!staged.SameFile(read)) {
        FailDisk("Zapok's Work File " + std::string(names.staged) + " was Changed!",
                 "Another Program Changed it: Zapok Updated Nothing.");
    }
}

// The checks that must see the files as they are at the commit point, and the journal. A
// failure that is to be retried runs both again from the start, so that what another program
// did while the box waited is seen.
void VerifyAndWriteJournal(const Journal& journal) {
    auto steps = [&] {
        if (Backups.FareaSaved) {
            CheckWorkFile(FareaNames.work, Update.AreasWork);
            CheckLiveFile(FareaNames, Update.AreasRead);
        }
        if (Backups.UsersSaved) {
            CheckWorkFile(UsersNames.work, Update.UsersWork);
            CheckLiveFile(UsersNames, Update.UsersRead);
        }
        if (broken_commit != BrokenCommit::NoJournal) WriteJournal(journal);
    };
    RunWithOwnHandler(steps, [](int code) {
        const Outcome outcome = HandleModuleError(code);
        return outcome == Outcome::Retry ? Outcome::Restart : outcome;
    });
}

// Flushes the work file and takes its contents and the live file's from their open files,
// which know them from the bytes the update wrote and read: neither is read again.
template <typename Live, typename Work>
bool MeasurePair(Live& live, Work& work, JournalPair& entry) {
    entry.present = true;
    if (broken_commit != BrokenCommit::NoFlush && !Perform([&] { return work.Sync(); })) {
        return false;
    }
    return Perform([&] { return work.Contents(entry.after); }) &&
           Perform([&] { return live.Contents(entry.before); });
}

}  // namespace

platform::RecordFile& LiveAreaFile(std::uint32_t record_length) {
    if (!Update.Areas.IsOpen() && OpenRecords(MworkFile(FareaNames.live), record_length,
                                              platform::Sharing::Exclusive, Update.Areas)) {
        IdentifyOpen(Update.Areas, Update.AreasRead);
    }
    return Update.Areas;
}

platform::StreamFile& LiveSupplementFile() {
    if (!Update.Users.IsOpen() &&
        OpenStream(MworkFile(UsersNames.live), platform::OpenMode::ReadExisting,
                   platform::Sharing::DenyNone, Update.Users)) {
        IdentifyOpen(Update.Users, Update.UsersRead);
    }
    return Update.Users;
}

void CloseUpdateFiles() {
    // Nothing buffered matters any more: what was to be kept was flushed for the journal.
    (void)Update.Areas.Close();
    Update.AreasWork.Discard();
    (void)Update.Users.Close();
    (void)Update.UsersWork.Close();
    Update.AreasRead = {};
    Update.UsersRead = {};
}

std::optional<std::string> ExplainPair(const PairNames& names, const JournalPair& pair,
                                       const std::optional<FileContents>& live,
                                       const std::optional<FileContents>& work) {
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

void CommitBbsUpdate() {
    if (!Backups.FareaSaved && !Backups.UsersSaved) return;
    Journal journal;
    if (Backups.FareaSaved && !MeasurePair(Update.Areas, Update.AreasWork, journal.farea)) return;
    if (Backups.UsersSaved && !MeasurePair(Update.Users, Update.UsersWork, journal.users)) return;
    // What could stop the renames after the commit point is found before it.
    CheckMworkReplaceable();
    for (const auto& [wanted, names] :
         {std::pair{Backups.FareaSaved, FareaNames}, std::pair{Backups.UsersSaved, UsersNames}}) {
        if (!wanted) continue;
        CheckReplaceable(names.live);
        CheckReplaceable(names.backup);
        if (!KillIfThere(names.staged) || !Link(MworkFile(names.live), MworkFile(names.staged))) {
            return;
        }
    }
    // The work names, the backups-to-be, and a live file that counting has just created, are
    // made durable with the directory.
    if (!SyncMwork()) return;
    VerifyAndWriteJournal(journal);
    // The commit point is passed: what follows only finishes the update.
    for (const auto& [wanted, names] :
         {std::pair{Backups.FareaSaved, FareaNames}, std::pair{Backups.UsersSaved, UsersNames}}) {
        if (wanted && !MoveIntoPlace(names, false)) return;
    }
    if (!SyncDir(MworkDir())) return;
    CloseUpdateFiles();
    if (broken_commit != BrokenCommit::NoJournal) FinishUpdate();
}

Settlement SettleBbsFiles() {
    Settlement settlement;
    bool ok = true;
    if (Exists(MworkFile(JournalName), ok)) {
        platform::StreamFile file;
        std::vector<std::uint8_t> bytes;
        std::uint64_t length = 0;
        if (!OpenStream(MworkFile(JournalName), platform::OpenMode::ReadExisting,
                        platform::Sharing::DenyNone, file) ||
            !StreamLength(file, length)) {
            return Settlement{Settlement::Failed, false, {}};
        }
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, JournalLength + 1)));
        if (!ReadBlock(file, bytes)) return Settlement{Settlement::Failed, false, {}};
        (void)file.Close();
        Journal journal;
        if (DecodeJournal(bytes, journal)) {
            settlement = RollForward(journal);
            if (settlement.kind == Settlement::Finished) KillIfThere(AreaListName);
            return settlement;
        }
        // A journal that was not written whole: the commit point was never passed.
        if (!Kill(MworkFile(JournalName))) return Settlement{Settlement::Failed, false, {}};
        settlement.kind = Settlement::Undone;
    }
    if (!ok) return Settlement{Settlement::Failed, false, {}};
    for (std::string_view name :
         {FareaNames.work, FareaNames.staged, UsersNames.work, UsersNames.staged, AreaListName}) {
        if (!Exists(MworkFile(name), ok)) {
            if (!ok) return Settlement{Settlement::Failed, false, {}};
            continue;
        }
        if (!Kill(MworkFile(name))) return Settlement{Settlement::Failed, false, {}};
        settlement.kind = Settlement::Undone;
    }
    if (settlement.kind == Settlement::Undone && !SyncDir(MworkDir())) {
        return Settlement{Settlement::Failed, false, {}};
    }
    return settlement;
}

bool TakeBbsLock() {
    bool refused = false;
    Perform([&] {
        platform::Status status = platform::Dos().LockDirectory(MworkDir(), true, bbs_lock);
        if (status.code() == platform::PermissionDenied) {
            refused = true;
            return platform::Status::Ok();
        }
        return status;
    });
    return !refused;
}

void ReleaseBbsLock() { bbs_lock.reset(); }

void BreakCommit(BrokenCommit broken) { broken_commit = broken; }

}  // namespace recovery
