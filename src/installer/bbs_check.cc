// The report of `zapok --check`, read through a drive on the BBS root so that the names are
// found as the installer finds them (without regard to case, 8.3 aliases).
#include "installer/bbs_check.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "installer/bbs_undo.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "platform/disk/host_paths.h"
#include "recovery/disk_history.h"
#include "recovery/safe_update.h"

namespace installer {

using namespace recovery;

namespace {

// The count in CheckBbs and the reads in RecordCrcs both divide FAREA.DAT by this length, so area
// number r means the same record in both.
constexpr std::uint32_t AreaRecordBytes = 1280;
constexpr std::uint64_t CountedRecordBytes = 256;  // MCONF.DAT and USERS.DAT

// One name in MWORK as found.
struct Found {
    platform::FileIdentity identity;
    bool locked = false;  // another program holds it with a lock that keeps readers out
    bool IsFile() const { return identity.kind == platform::FileIdentity::File; }
};

// Maps drive C: to the BBS root, so each name below is a DOS path under C:\MWORK and is looked up
// by the rules of that drive.
class BbsFiles {
  public:
    explicit BbsFiles(const std::string& root) {
        fs_.Map('C', platform::MakeHostDrive(root, false));
    }

    bool HasMwork() { return fs_.CheckDirectory("C:\\MWORK").ok(); }

    // True when a zapok holds the lock of MWORK now. The test holds the lock shared for a
    // moment; a zapok that starts in that moment tries again.
    bool ZapokRunning() {
        // False asks for a shared lock where the undo asks for an exclusive one. The pointer is
        // local, so the lock is given back on return. PermissionDenied alone counts as a running
        // zapok; another failure to lock gives false.
        std::unique_ptr<platform::DirectoryLock> lock;
        return fs_.LockDirectory("C:\\MWORK", false, lock).code() == platform::PermissionDenied;
    }

    // What is at MWORK\`name`, without reading it.
    Found Find(std::string_view name) {
        // A name that cannot be identified comes back with locked false, and the open is tried for
        // an ordinary file alone. The handle serves as the test for a lock and is let go at the
        // end of the block; no byte is read.
        Found found;
        if (!fs_.Identify(Path(name), found.identity).ok()) return found;
        if (found.IsFile()) {
            std::unique_ptr<platform::FileHandle> handle;
            found.locked = Open(name, handle).code() == platform::PermissionDenied;
        }
        return found;
    }

    // The rights of MWORK\`name` when a run of zapok as this user could not keep them.
    std::optional<platform::FileRights> Unkeepable(std::string_view name) {
        std::optional<platform::FileRights> rights;
        // Rights that cannot be read, or that the drive does not give, count as no finding, so the
        // warning in CheckBbs appears just for rights known to be unkeepable.
        if (!fs_.Rights(Path(name), rights).ok() || !rights ||
            platform::KeepableRights(*rights) != platform::RightsKept::None) {
            return std::nullopt;
        }
        return rights;
    }

    // MWORK for the routines of the crash-safe update.
    MworkDirectory Mwork() { return MworkDirectory(fs_, "C:\\MWORK"); }

  private:
    static std::string Path(std::string_view name) { return "C:\\MWORK\\" + std::string(name); }
    platform::Status Open(std::string_view name, std::unique_ptr<platform::FileHandle>& handle) {
        // ReadExisting creates nothing and DenyNone keeps no other program out, so the check can
        // look at a BBS in use.
        return fs_.Open(Path(name), platform::OpenMode::ReadExisting, platform::Sharing::DenyNone,
                        handle);
    }

    platform::FileSystem fs_;
};

std::string Bytes(std::uint64_t length) { return std::to_string(length) + " bytes"; }

// "FAREA.DAT: a directory, not an ordinary file" for a name that holds anything but a file.
std::optional<std::string> NotAFile(std::string_view name, const Found& found) {
    using platform::FileIdentity;
    // A missing name is no finding here, because whether it matters depends on the file: CheckBbs
    // faults a missing FAREA.DAT but passes over a missing backup.
    if (found.identity.kind == FileIdentity::Missing || found.IsFile()) return std::nullopt;
    return std::string(name) + ": " +
           (found.identity.kind == FileIdentity::Directory ? "a directory" : "a special file") +
           ", not an ordinary file";
}

// The CRC-32 of every record of FAREA.DAT, record 1 first.
platform::Status RecordCrcs(const MworkDirectory& mwork, std::vector<std::uint32_t>& crcs) {
    crcs.clear();
    platform::RecordFile file;
    platform::Status status =
        file.Open(mwork.Files(), mwork.PathOf(FareaNames.live), AreaRecordBytes,
                  platform::Sharing::DenyNone, platform::OpenMode::ReadExisting);
    std::uint32_t length = 0;
    if (status.ok()) status = file.Length(length);
    std::vector<std::uint8_t> record(AreaRecordBytes);
    // The whole division leaves out an incomplete last record: 2600 bytes give records 1 and 2,
    // and the last 40 bytes are not read. The CRC of record r ends up at crcs[r - 1], the order
    // RecordsOutOfPlace counts in.
    for (std::uint32_t r = 1; status.ok() && r <= length / AreaRecordBytes; ++r) {
        status = file.Read(r, record);
        crcs.push_back(RecordCrc(record));
    }
    (void)file.Close();
    // When a read failed, the last CRC in the list is not that of a record, so the caller may use
    // the list only with an Ok status.
    return status;
}

// Entry `i` with its areas where the later disks still installed have moved them: each that
// was inserted at or before its first area moves them up by its own areas.
DiskEntry AsNow(const std::vector<DiskEntry>& entries, std::size_t i) {
    DiskEntry entry = entries[i];
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
        // The comparison uses the position moved so far, so the later disks must be taken in order
        // of installation. Areas 5 to 7 become 7 to 9 after 2 areas inserted at 3; 4 areas then
        // inserted at 6 move them to 11 to 13, though 6 lies behind the first area as recorded. An
        // undone disk is skipped because its areas have been taken out again.
        if (entries[j].undone.empty() && entries[j].first_new_area <= entry.first_new_area) {
            entry.first_new_area += entries[j].new_areas;
            entry.last_new_area += entries[j].new_areas;
        }
    }
    return entry;
}

// The last entries of the history, each with whether the disk is still in place.
template <typename Line>
void ReportHistory(const MworkDirectory& mwork, bool running, Line& line) {
    constexpr std::size_t Shown = 5;
    std::string text;
    const std::string name(HistoryNames.live);
    // Nothing found in the history changes the verdict of CheckBbs: the lines below inform, and
    // the function hands no result back.
    if (!ReadHistory(mwork, text).ok()) {
        line("history " + name + ": cannot be read");
        return;
    }
    if (text.empty()) return;
    std::vector<DiskEntry> entries;
    std::string error;
    if (!ParseHistory(text, entries, error)) {
        line("history " + name + ": not understood (" + error + "); zapok --undo refuses");
        return;
    }
    std::vector<std::uint32_t> crcs;
    // A running zapok may be rewriting FAREA.DAT, so its records are not read then. The CRCs are
    // taken once and serve every entry shown.
    const bool measured = !running && RecordCrcs(mwork, crcs).ok();
    line("history " + name + ": " + std::to_string(entries.size()) + " disks" +
         (entries.size() > Shown ? ", the last " + std::to_string(Shown) : std::string()));
    // With 8 entries this is 3, so entries 3 to 7 are shown. AsNow still gets the whole list,
    // since it needs the later disks by their index.
    const std::size_t from = entries.size() > Shown ? entries.size() - Shown : 0;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const DiskEntry& entry = entries[i];
        std::string text = "  disk " + std::to_string(entry.number) + ": volume " + entry.volume +
                           ", installed " + entry.installed + ", areas " +
                           std::to_string(entry.first_new_area) + " to " +
                           std::to_string(entry.last_new_area) + ": ";
        // This case must come first: the records of an undone disk are no longer expected in
        // FAREA.DAT, and comparing them would report a good BBS as out of place.
        if (!entry.undone.empty()) {
            text += "undone " + entry.undone;
        } else if (running) {
            text += "in use by a running zapok";
        } else if (!measured) {
            text += "FAREA.DAT cannot be read";
        } else if (const auto wrong = RecordsOutOfPlace(AsNow(entries, i), crcs)) {
            // RecordsOutOfPlace has nothing to compare for an entry without record CRCs and
            // returns no finding, so such an entry is also shown as in place.
            text += "not in place, " + *wrong;
        } else {
            text += "in place";
        }
        line(text);
    }
}

}  // namespace

// Measures the files first, then judges the leftovers, then gives the advice and the verdict. Four
// results are carried down: consistent for the verdict, leftovers for files of an unfinished
// update, unexplained for an update that zapok will not settle by itself, and in_the_way for names
// to be moved.
int CheckBbs(const std::string& root, std::string& report) {
    report.clear();
    platform::FileIdentity found;
    // The root is tested as a host path before a drive is mapped on it; this is the one case that
    // returns 2. A missing MWORK below is a finding about the BBS and returns 1.
    if (!platform::IdentifyHostPath(root, found).ok() ||
        found.kind != platform::FileIdentity::Directory) {
        report = "zapok: --check " + root + ": not a directory\n";
        return 2;
    }
    BbsFiles files(root);
    if (!files.HasMwork()) {
        report = "MWORK: missing in " + root + "\nnot consistent\n";
        return 1;
    }
    bool consistent = true;
    auto line = [&](const std::string& text) { report += text + "\n"; };
    // Asked once, so that all lines of the report agree even when a zapok starts or ends while it
    // is written.
    const bool running = files.ZapokRunning();
    const std::string in_use =
        running ? ", in use by a running zapok" : ", in use by another program";

    // The length of a BBS file for the counts; nothing, with the line said, when it is not
    // there as an ordinary file.
    auto bbs_file = [&](std::string_view name, Found& found) -> std::optional<std::uint64_t> {
        // The caller gets `found` as well as the length, because no length can mean a missing
        // name, about which nothing has been said yet, or a directory or special file, which
        // already has its line and has cleared consistent.
        found = files.Find(name);
        if (const auto finding = NotAFile(name, found)) {
            line(*finding);
            consistent = false;
            return std::nullopt;
        }
        if (!found.IsFile()) return std::nullopt;
        return found.identity.length;
    };

    Found farea_found;
    const auto farea = bbs_file("FAREA.DAT", farea_found);
    // Stays 0 when FAREA.DAT is not there as a file; the expected length of USERS.SUP is then
    // worked out from the conferences alone.
    std::uint64_t areas = 0;
    if (!farea) {
        if (farea_found.identity.kind == platform::FileIdentity::Missing) {
            line("FAREA.DAT: missing");
            consistent = false;
        }
    } else {
        areas = *farea / AreaRecordBytes;
        std::string text =
            "FAREA.DAT: " + Bytes(*farea) + ", " + std::to_string(areas) + " file areas";
        // A file of 2600 bytes counts as 2 areas and 40 bytes of an incomplete record. A lock held
        // by another program is mentioned in the line but is no fault by itself.
        if (*farea % AreaRecordBytes != 0) {
            text += ", and " + Bytes(*farea % AreaRecordBytes) + " of an incomplete record";
            consistent = false;
        }
        line(text + (farea_found.locked ? in_use : ""));
    }
    auto count = [&](std::string_view name, const char* what) {
        Found found;
        const auto length = bbs_file(name, found);
        // A missing file counts as 0 records and leaves consistent as it is; the fault shows up in
        // the length of USERS.SUP if that does not fit.
        const std::uint64_t records = length.value_or(0) / CountedRecordBytes;
        // bbs_file has already written the line for a directory or special file, so a second one
        // with a count is held back.
        if (NotAFile(name, found)) return records;
        line(std::string(name) + ": " + (length ? Bytes(*length) : std::string("missing")) + ", " +
             std::to_string(records) + " " + what);
        return records;
    };
    const std::uint64_t conferences = count("MCONF.DAT", "conferences");
    const std::uint64_t users = count("USERS.DAT", "users");

    // The bytes one user takes in USERS.SUP. With 3 conferences and 4 areas this is 30 + 8 = 38,
    // so 100 users need 3800 bytes.
    const std::uint64_t record = 10 * conferences + 2 * areas;
    Found supplement_found;
    const auto supplement = bbs_file("USERS.SUP", supplement_found);
    const std::string expected = std::to_string(users) + " users x " + Bytes(record) + " (10 x " +
                                 std::to_string(conferences) + " conferences + 2 x " +
                                 std::to_string(areas) + " areas)";
    if (!supplement) {
        if (supplement_found.identity.kind == platform::FileIdentity::Missing) {
            line("USERS.SUP: missing, expected " + expected);
            consistent = false;
        }
    } else if (*supplement == users * record) {
        // The length must fit exactly. The undo is more lenient: it accepts a tail shorter than
        // one record and leaves it out.
        line("USERS.SUP: " + Bytes(*supplement) + ", " + expected + ": matches");
    } else {
        line("USERS.SUP: " + Bytes(*supplement) + ", expected " + expected + " = " +
             Bytes(users * record) + ": does NOT match");
        consistent = false;
    }

    // A backup that is missing is no fault and gets no line, but a directory under its name clears
    // consistent through bbs_file.
    for (std::string_view backup : {FareaNames.backup, UsersNames.backup}) {
        Found found;
        if (const auto length = bbs_file(backup, found)) {
            line("backup " + std::string(backup) + ": " + Bytes(*length));
        }
    }
    bool leftovers = false;
    // What stands at a work name without being a file: no start of zapok finishes or undoes
    // anything for it, and the next run cannot make its own file there.
    std::vector<std::string_view> in_the_way;
    for (std::string_view work :
         {FareaNames.work, FareaNames.staged, UsersNames.work, UsersNames.staged, HistoryNames.work,
          HistoryNames.staged, AreaListName}) {
        Found found;
        if (const auto length = bbs_file(work, found)) {
            line("work file " + std::string(work) + ": " + Bytes(*length) +
                 (running ? ", in use by a running zapok" : ", left by an interrupted update"));
            leftovers = true;
        } else if (NotAFile(work, found)) {
            // The line about it is written and consistent is cleared by now; the name is kept for
            // the advice at the end.
            in_the_way.push_back(work);
        }
    }
    // Set when the next start of zapok would change nothing, so that the advice at the end is to
    // repair by hand and not to start zapok.
    bool unexplained = false;
    Found journal_found;
    if (bbs_file(JournalName, journal_found)) {
        leftovers = true;
        const MworkDirectory mwork = files.Mwork();
        std::optional<Journal> journal;
        const std::string journal_line = "journal " + std::string(JournalName) + ": ";
        if (running) {
            // The journal of a running zapok belongs to an update in progress, so it is not held
            // against the files.
            line(journal_line + "in use by a running zapok");
        } else if (!ReadJournal(mwork.Files(), mwork.PathOf(JournalName), journal).ok()) {
            line(journal_line + "cannot be read");
        } else if (!journal) {
            // A read that succeeds without giving a journal means a damaged one. It can no longer
            // tell which side of the update is right, so the names in MWORK must show whether a
            // rename has happened; without one the live files are still the old ones.
            bool no_rename = false;
            std::vector<std::string> findings;
            if (!NoRenameYet(mwork, no_rename, findings).ok()) {
                line(journal_line + "damaged, and the names in MWORK cannot be read");
                unexplained = true;
            } else if (no_rename) {
                line(journal_line +
                     "damaged before any rename; the next start of zapok undoes the update");
            } else {
                line(journal_line +
                     "damaged, and a rename of the update may have happened; the next start of "
                     "zapok changes nothing");
                for (const std::string& finding : findings) line("  " + finding);
                unexplained = true;
            }
        } else {
            std::vector<std::string> findings;
            for (const auto& [names, pair] :
                 {std::pair{HistoryNames, journal->history}, std::pair{FareaNames, journal->farea},
                  std::pair{UsersNames, journal->users}}) {
                // An update need not touch all three files; a pair the journal does not list has
                // no state to match.
                if (!pair.present) continue;
                PairFound found;
                if (!MeasurePair(mwork, names, found).ok()) {
                    // A pair that cannot be measured counts as a finding, because the update may
                    // be called finishable only when every listed pair is explained.
                    findings.push_back(std::string(names.live) + ": cannot be read");
                } else if (const auto finding = ExplainPair(names, pair, found)) {
                    findings.push_back(*finding);
                }
            }
            // One finding is enough. Without any, the readable journal shows that the commit point
            // was passed, so the update is carried forward and not undone.
            unexplained = !findings.empty();
            if (!unexplained) {
                line(journal_line +
                     "the update was committed; the next start of zapok finishes it");
            } else {
                line(journal_line +
                     "the files match neither side of the update; the next start of zapok "
                     "changes nothing");
                for (const std::string& finding : findings) line("  " + finding);
            }
        }
    } else if (NotAFile(JournalName, journal_found)) {
        in_the_way.push_back(JournalName);
    } else if (leftovers && !running) {
        // Work files without a journal: undone only where the names show no rename.
        bool no_rename = false;
        std::vector<std::string> findings;
        const MworkDirectory mwork = files.Mwork();
        // If no rename has happened, nothing is added here: the work files keep their lines from
        // above, and the advice to start zapok holds.
        if (NoRenameYet(mwork, no_rename, findings).ok() && !no_rename) {
            line("journal " + std::string(JournalName) +
                 ": missing, and a rename of the update may have happened; the next start of "
                 "zapok changes nothing");
            for (const std::string& finding : findings) line("  " + finding);
            unexplained = true;
        }
    }
    // Stands before the return for a running zapok, so the history is listed in that case too.
    ReportHistory(files.Mwork(), running, line);
    // Returns before the advice and the verdict: the work files and the journal belong to the
    // running update, and telling the operator to settle or delete them would damage it.
    if (running) {
        line("lock MWORK: a zapok is running on this BBS now");
        line("in use by a running zapok");
        return 1;
    }
    // Must be asked before leftovers, which can be true at the same time: starting zapok does not
    // help where it refuses to settle the update.
    if (unexplained) {
        line("put FAREA.DAT and USERS.SUP right from the backups or a copy, then delete " +
             std::string(JournalName));
    } else if (leftovers) {
        line("start zapok to finish or undo the interrupted update");
    }
    for (std::string_view name : in_the_way) {
        line("move " + std::string(name) + " out of MWORK: zapok makes its own file of that name");
    }
    // A warning, not a fault of the files: a run as this user refuses before it changes them.
    for (std::string_view name : {FareaNames.live, UsersNames.live}) {
        // These two live files are the ones looked at, and consistent stays as it is, so a BBS
        // with this warning can still return 0.
        if (const auto rights = files.Unkeepable(name)) {
            const std::string owner = platform::UserName(rights->owner);
            char mode[8];
            // Writes the mode in octal with at least four digits, as chmod takes it: 0644, for
            // example. The buffer size bounds the text.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(rights->mode));
            line("warning: " + std::string(name) + " belongs to " + owner + " (mode " + mode +
                 "): zapok run as this user could not keep its owner and rights, and refuses; "
                 "run it as " +
                 owner + " or as root");
        }
    }
    // Leftovers count against the BBS even when the next start of zapok can settle them, so a
    // script gets 0 only when no update is pending.
    if (leftovers || !in_the_way.empty()) consistent = false;
    line(consistent ? "consistent" : "not consistent");
    return consistent ? 0 : 1;
}

}  // namespace installer
