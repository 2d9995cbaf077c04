// The commit of a disk's new BBS files, the journal, settling after an interruption and the
// lock that keeps a second zapok out.
#include "installer/safe_update.h"

#include <algorithm>
#include <string>

#include "installer/dispatch.h"
#include "installer/operations.h"
#include "installer/state.h"
#include "platform/checksum.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace installer {

namespace {

using platform::Crc32;

constexpr std::string_view Magic = "ZAPOKJNL";
// DecodeJournal treats a journal of any other version as no journal, and settling then deletes the
// work files instead of finishing the update. Keep that in mind for journals still on a disk when
// this number changes.
constexpr std::uint16_t Version = 1;
// Bounds the memory used for measuring: a file of 2.5 MiB is read in blocks of 1, 1 and 0.5 MiB.
constexpr std::size_t ReadBlockBytes = std::size_t{1} << 20;

BrokenCommit broken_commit = BrokenCommit::None;
// Kept at file scope because the lock lasts only as long as this stream is open.
platform::StreamFile lock_file;

// Built from BbsRoot on each call, so no function here that names a file may run before BbsRoot is
// set.
std::string Mwork() { return BbsRoot + "\\MWORK"; }
std::string MworkFile(std::string_view name) { return Mwork() + "\\" + std::string(name); }

// One pair of live file, backup and work file.
struct PairNames {
    std::string_view live, backup, work;
};
constexpr PairNames FareaNames{"FAREA.DAT", "FAREA.OLD", FareaWorkName};
constexpr PairNames UsersNames{"USERS.SUP", "USERS.OLD", UsersWorkName};

// Appends the lowest byte first: the value 258 (0x0102) in width 2 becomes the bytes 02 01.
void PutLe(std::vector<std::uint8_t>& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Starts at the highest byte and shifts it up: 02 01 gives 1, then 1 * 256 + 2 = 258. There is no
// bounds check, so the caller must know that at + width lies within `bytes`; DecodeJournal checks
// the length first.
std::uint64_t GetLe(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

// Whether `path` names an existing file. False, with `ok` false, when the search fails.
bool Exists(const std::string& path, bool& ok) {
    std::string name;
    ok = FindFirst(path, name);
    return ok && !name.empty();
}

// Length and checksum of an open stream read from its start; false when a read failed.
bool MeasureOpen(platform::StreamFile& file, FileContents& contents) {
    std::uint64_t length = 0;
    if (!StreamLength(file, length)) return false;
    contents = FileContents{length, 0};
    // An empty file gets an empty block and skips the loop, which leaves length 0 and checksum 0.
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, ReadBlockBytes)));
    for (std::uint64_t done = 0; done < length;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
        if (!ReadBlock(file, std::span(block.data(), n))) return false;
        // The checksum so far is passed back in, so the result covers the whole file and not just
        // the last block.
        contents.crc = Crc32(contents.crc, std::span(block.data(), n));
        done += n;
    }
    return true;
}

// The contents of the file `name` in MWORK: nothing when it does not exist. False when an
// operation failed.
bool Measure(std::string_view name, std::optional<FileContents>& contents) {
    contents.reset();
    bool ok = true;
    // A missing file returns true with `contents` empty, a failed search returns false. Callers
    // rely on the difference: absence is evidence about the update, a failure is not.
    if (!Exists(MworkFile(name), ok)) return ok;
    platform::StreamFile file;
    if (!OpenStream(MworkFile(name), platform::OpenMode::ReadExisting, platform::Sharing::DenyNone,
                    file)) {
        return false;
    }
    FileContents measured;
    if (!MeasureOpen(file, measured)) return false;
    (void)file.Close();
    contents = measured;
    return true;
}

// Flushes the work file `name` and measures it.
bool FlushAndMeasure(std::string_view name, FileContents& contents) {
    platform::StreamFile file;
    if (!OpenStream(MworkFile(name), platform::OpenMode::ReadWriteCreate,
                    platform::Sharing::DenyNone, file)) {
        return false;
    }
    // The data is flushed before the journal can describe it. Otherwise a power loss could leave a
    // valid journal that promises contents the disk never received.
    if (broken_commit != BrokenCommit::NoFlush && !SyncStream(file)) return false;
    if (!MeasureOpen(file, contents)) return false;
    return CloseStream(file);
}

bool SyncMwork() { return broken_commit == BrokenCommit::NoFlush || SyncDir(Mwork()); }

bool KillIfThere(std::string_view name) {
    bool ok = true;
    // A file that is already gone counts as success, so a step interrupted after its deletion can
    // be repeated.
    if (!Exists(MworkFile(name), ok)) return ok;
    return Kill(MworkFile(name));
}

// The live file gets its backup name, the work file takes the live name.
bool MoveIntoPlace(const PairNames& names, bool backup_is_old) {
    // After the link both names refer to the old file, and the rename then takes only the live
    // name away from it. When an interrupted run had already made the link, the backup is left
    // alone, and only the rename remains to be done.
    if (!backup_is_old) {
        if (!KillIfThere(names.backup)) return false;
        if (!Link(MworkFile(names.live), MworkFile(names.backup))) return false;
    }
    return Replace(MworkFile(names.work), MworkFile(names.live));
}

// The update is committed only when this whole chain has succeeded. The last directory flush is
// part of it, since a flushed file whose name is not yet durable could be missing after a power
// loss. A journal written only in part fails its checksum and is taken as none.
bool WriteJournal(const Journal& journal) {
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    platform::StreamFile file;
    return OpenStream(MworkFile(JournalName), platform::OpenMode::ReadWriteTruncate,
                      platform::Sharing::DenyNone, file) &&
           WriteBlock(file, bytes) && SyncStream(file) && CloseStream(file) && SyncDir(Mwork());
}

// Must come after the moves have been flushed, because the journal is the only record from which
// they could be finished.
bool FinishUpdate() { return KillIfThere(JournalName) && SyncDir(Mwork()); }

std::string Describe(const FileContents& contents) {
    return std::to_string(contents.length) + " bytes";
}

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
    // A failed operation proves nothing about the files, so it returns true without a finding; the
    // caller must look at `ok` before it uses the plan.
    if (!ok) return true;
    // The move is still to be done. This case is tested first, so that a pair whose old and new
    // contents are equal still has its work file moved and not deleted.
    if (work && *work == pair.after && live && *live == pair.before) {
        std::optional<FileContents> backup;
        ok = Measure(names.backup, backup);
        plan.move = true;
        plan.backup_is_old = backup && *backup == pair.before;
        return true;
    }
    // The move was done before the interruption, so settling the same journal twice does no harm.
    if (live && *live == pair.after) {
        plan.delete_work = work.has_value();
        return true;
    }
    std::string finding = std::string(names.live) + ": ";
    finding += live ? Describe(*live) + ", matching" : "missing, and";
    finding += " neither the " + Describe(pair.before) + " before nor the " + Describe(pair.after) +
               " after the update";
    // Here the live file does match its old contents, so the general wording would be false; the
    // work file is what keeps the update from being finished. The text then reads, for example,
    // "FAREA.DAT: as before the update, but FAREA.NEW with its new contents is missing".
    if (live && *live == pair.before) {
        finding = std::string(names.live) + ": as before the update, but " +
                  std::string(names.work) + " " +
                  (work ? "is " + Describe(*work) + " instead of " + Describe(pair.after)
                        : "with its new contents is missing");
    }
    findings.push_back(finding);
    return false;
}

Settlement RollForward(const Journal& journal) {
    Settlement settlement;
    settlement.kind = Settlement::Finished;
    PairPlan farea, users;
    bool ok = true;
    bool explained = true;
    if (journal.farea.present) {
        explained &= PlanPair(FareaNames, journal.farea, farea, settlement.findings, ok);
    }
    if (ok && journal.users.present) {
        // The &= evaluates the plan even when the first pair was unexplained, so the findings can
        // name both files.
        explained &= PlanPair(UsersNames, journal.users, users, settlement.findings, ok);
    }
    if (!ok) return Settlement{Settlement::Failed, {}};
    if (!explained) {
        settlement.kind = Settlement::Unexplained;
        return settlement;
    }
    // A pair absent from the journal keeps its default plan, in which nothing is moved or deleted.
    for (const auto& [names, plan] : {std::pair{FareaNames, farea}, std::pair{UsersNames, users}}) {
        if (plan.move) ok = ok && MoveIntoPlace(names, plan.backup_is_old);
        if (plan.delete_work) ok = ok && Kill(MworkFile(names.work));
    }
    // The renames are made durable before the journal goes; a failure on the way keeps the
    // journal, and the next settling plans again from the files as they then are.
    ok = ok && SyncDir(Mwork()) && FinishUpdate();
    if (!ok) return Settlement{Settlement::Failed, {}};
    return settlement;
}

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const Journal& journal) {
    std::vector<std::uint8_t> bytes(Magic.begin(), Magic.end());
    PutLe(bytes, Version, 2);
    for (const JournalPair* pair : {&journal.farea, &journal.users}) {
        PutLe(bytes, pair->present ? 1 : 0, 2);
        PutLe(bytes, pair->before.length, 8);
        PutLe(bytes, pair->before.crc, 4);
        PutLe(bytes, pair->after.length, 8);
        PutLe(bytes, pair->after.crc, 4);
        PutLe(bytes, 0, 2);
    }
    // The checksum is computed before its own bytes are appended: 8 + 2 + 2 * 28 = 66 bytes are
    // covered, and 4 more make JournalLength.
    PutLe(bytes, Crc32(0, bytes), 4);
    return bytes;
}

// Use `journal` only when this returns true: a bad present field in the second entry is found
// after the first entry has been filled in.
bool DecodeJournal(std::span<const std::uint8_t> bytes, Journal& journal) {
    if (bytes.size() != JournalLength) return false;
    if (!std::equal(Magic.begin(), Magic.end(), bytes.begin())) return false;
    if (GetLe(bytes, 8, 2) != Version) return false;
    if (GetLe(bytes, 66, 4) != Crc32(0, bytes.first(66))) return false;
    std::size_t at = 10;
    for (JournalPair* pair : {&journal.farea, &journal.users}) {
        const std::uint64_t present = GetLe(bytes, at, 2);
        if (present > 1) return false;
        pair->present = present == 1;
        pair->before = {GetLe(bytes, at + 2, 8),
                        static_cast<std::uint32_t>(GetLe(bytes, at + 10, 4))};
        pair->after = {GetLe(bytes, at + 14, 8),
                       static_cast<std::uint32_t>(GetLe(bytes, at + 22, 4))};
        // One entry is 2 + 8 + 4 + 8 + 4 + 2 = 28 bytes, so the entries start at 10 and 38 and end
        // at 66, where the checksum stands.
        at += 28;
    }
    return true;
}

// Works in two passes over the same pairs: the first measures every wanted file and touches no
// live file, the second moves them. The journal between the two passes divides a commit that
// settling undoes from one that it finishes.
void CommitBbsUpdate() {
    if (!Backups.FareaSaved && !Backups.UsersSaved) return;
    Journal journal;
    // Ties each backup flag to its file names and its journal entry; an entry whose flag is not
    // set stays marked as not present.
    const std::pair<bool, std::pair<const PairNames*, JournalPair*>> pairs[] = {
        {Backups.FareaSaved, {&FareaNames, &journal.farea}},
        {Backups.UsersSaved, {&UsersNames, &journal.users}},
    };
    for (const auto& [wanted, pair] : pairs) {
        if (!wanted) continue;
        const auto& [names, entry] = pair;
        std::optional<FileContents> live;
        if (!FlushAndMeasure(names->work, entry->after) || !Measure(names->live, live)) return;
        entry->present = true;
        entry->before = live.value_or(FileContents{});
    }
    // The work names, and a live file that counting has just created, are made durable with
    // the directory.
    if (!SyncMwork()) return;
    if (broken_commit != BrokenCommit::NoJournal && !WriteJournal(journal)) return;
    // The commit point is passed: what follows only finishes the update.
    for (const auto& [wanted, pair] : pairs) {
        // The backup still dates from an earlier update at this point, so it is always made anew.
        if (wanted && !MoveIntoPlace(*pair.first, false)) return;
    }
    // If the journal's deletion reached the disk before the renames did, a power loss could bring
    // back the old names with no record to finish from.
    if (!SyncDir(Mwork())) return;
    if (broken_commit != BrokenCommit::NoJournal) FinishUpdate();
}

// The journal is looked at first because it decides what the work files mean: with a valid one
// they are the new contents still to be moved, without one they are leftovers to delete.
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
            return Settlement{Settlement::Failed, {}};
        }
        // Reads at most one byte more than a journal has. A longer file thus arrives as 71 bytes
        // and is refused for its length, where reading only 70 would accept it by its beginning.
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, JournalLength + 1)));
        if (!ReadBlock(file, bytes)) return Settlement{Settlement::Failed, {}};
        (void)file.Close();
        Journal journal;
        if (DecodeJournal(bytes, journal)) {
            settlement = RollForward(journal);
            // The area list is dropped only once the update is finished; after an unexplained or
            // failed settling it stays with the other files.
            if (settlement.kind == Settlement::Finished) KillIfThere(AreaListName);
            return settlement;
        }
        // A journal that was not written whole: the commit point was never passed.
        if (!Kill(MworkFile(JournalName))) return Settlement{Settlement::Failed, {}};
        settlement.kind = Settlement::Undone;
    }
    // Exists also returns false when the search itself failed. Without this test a journal that
    // could not be looked up would pass for a missing one, and the work files it needs would be
    // deleted.
    if (!ok) return Settlement{Settlement::Failed, {}};
    for (std::string_view name : {FareaWorkName, UsersWorkName, AreaListName}) {
        if (!Exists(MworkFile(name), ok)) {
            if (!ok) return Settlement{Settlement::Failed, {}};
            continue;
        }
        if (!Kill(MworkFile(name))) return Settlement{Settlement::Failed, {}};
        // A left-over area list alone is enough to report Undone.
        settlement.kind = Settlement::Undone;
    }
    // The directory is flushed only when something was deleted, so a start with nothing to settle
    // writes nothing here.
    if (settlement.kind == Settlement::Undone && !SyncDir(Mwork())) {
        return Settlement{Settlement::Failed, {}};
    }
    return settlement;
}

bool TakeBbsLock() {
    bool refused = false;
    Perform([&] {
        platform::Status status =
            lock_file.Open(platform::Dos(), MworkFile(LockName),
                           platform::OpenMode::ReadWriteCreate, platform::Sharing::Exclusive);
        // A refusal is an answer and not a failure: it is noted in `refused` and passed on as Ok,
        // so that the failure dispatch does not handle it. Any other status goes through
        // unchanged.
        if (status.code() == platform::PermissionDenied) {
            refused = true;
            return platform::Status::Ok();
        }
        return status;
    });
    return !refused;
}

void ReleaseBbsLock() { (void)lock_file.Close(); }

void BreakCommit(BrokenCommit broken) { broken_commit = broken; }

}  // namespace installer
