// The report of `zapok --check`, read through a drive on the BBS root so that the names are
// found as the installer finds them (without regard to case, 8.3 aliases).
#include "installer/bbs_check.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "bbsformat/file_area_record.h"
#include "bbsformat/mwork_names.h"
#include "bbsformat/user_record.h"
#include "installer/bbs_undo.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "platform/disk/host_paths.h"
#include "recovery/disk_history.h"
#include "recovery/safe_update.h"

namespace installer {

using namespace bbsformat;
using namespace recovery;

namespace {

// One name in MWORK as found.
struct Found {
    platform::FileIdentity identity;
    bool locked = false;  // another program holds it with a lock that keeps readers out
    bool IsFile() const { return identity.kind == platform::FileIdentity::File; }
};

class BbsFiles {
  public:
    explicit BbsFiles(const std::string& root) {
        fs_.Map('C', platform::MakeHostDrive(root, false));
    }

    bool HasMwork() { return fs_.CheckDirectory("C:\\MWORK").ok(); }

    // True when a zapok holds the lock of MWORK now. The test holds the lock shared for a
    // moment; a zapok that starts in that moment tries again.
    bool ZapokRunning() {
        std::unique_ptr<platform::DirectoryLock> lock;
        return fs_.LockDirectory("C:\\MWORK", false, lock).code() == platform::PermissionDenied;
    }

    // What is at MWORK\`name`, without reading it.
    Found Find(std::string_view name) {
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
        return fs_.Open(Path(name), platform::OpenMode::ReadExisting, platform::Sharing::DenyNone,
                        handle);
    }

    platform::FileSystem fs_;
};

std::string Bytes(std::uint64_t length) { return std::to_string(length) + " bytes"; }

// "FAREA.DAT: a directory, not an ordinary file" for a name that holds anything but a file.
std::optional<std::string> NotAFile(std::string_view name, const Found& found) {
    using platform::FileIdentity;
    if (found.identity.kind == FileIdentity::Missing || found.IsFile()) return std::nullopt;
    return std::string(name) + ": " +
           (found.identity.kind == FileIdentity::Directory ? "a directory" : "a special file") +
           ", not an ordinary file";
}

// Entry `i` with its areas where the later disks still installed have moved them: each that
// was inserted at or before its first area moves them up by its own areas.
DiskEntry AsNow(const std::vector<DiskEntry>& entries, std::size_t i) {
    DiskEntry entry = entries[i];
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
        if (entries[j].undone.empty() && entries[j].first_new_area <= entry.first_new_area) {
            entry.first_new_area += entries[j].new_areas;
            entry.last_new_area += entries[j].new_areas;
        }
    }
    return entry;
}

// The last entries of the history, each with whether the disk is still in place.
template <typename Line>
void ReportHistory(const MworkDirectory& mwork, bool running, bool all, Line& line) {
    std::string text;
    const std::string name(HistoryNames.live);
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
    const bool measured = !running && ReadRecordCrcs(mwork, crcs).ok();
    const std::size_t Shown = all ? entries.size() : 5;
    line("history " + name + ": " + std::to_string(entries.size()) +
         (entries.size() == 1 ? " disk" : " disks") +
         (entries.size() > Shown ? ", the last " + std::to_string(Shown) : std::string()));
    const std::size_t from = entries.size() > Shown ? entries.size() - Shown : 0;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const DiskEntry& entry = entries[i];
        std::string text = "  disk " + std::to_string(entry.number) + ": volume " + entry.volume +
                           ", installed " + entry.installed + ", areas " +
                           std::to_string(entry.first_new_area) + " to " +
                           std::to_string(entry.last_new_area) + ": ";
        if (!entry.undone.empty()) {
            text += "undone " + entry.undone;
        } else if (running) {
            text += "in use by a running zapok";
        } else if (!measured) {
            text += "FAREA.DAT cannot be read";
        } else {
            const DiskEntry now = AsNow(entries, i);
            std::string wrong;
            const std::optional<int> found = FindDiskRecords(now, crcs, wrong);
            if (!found) {
                text += "not in place, " + wrong;
            } else if (*found == now.first_new_area) {
                text += "in place";
            } else {
                text += "in place as areas " + std::to_string(*found) + " to " +
                        std::to_string(*found + now.last_new_area - now.first_new_area);
            }
        }
        line(text);
    }
}

// One report of `zapok --check` as it is made, a file of MWORK after the other.
class BbsCheck {
  public:
    BbsCheck(BbsFiles& files, std::string& report)
        : files_(files), report_(report), running_(files.ZapokRunning()) {}

    bool Running() const { return running_; }
    void Line(const std::string& text) { report_ += text + "\n"; }

    // FAREA.DAT: its length and its areas; returns the areas.
    std::uint64_t CheckAreaFile() {
        Found found;
        const auto farea = BbsFile(FareaNames.live, found);
        if (!farea) {
            if (found.identity.kind == platform::FileIdentity::Missing) {
                Line("FAREA.DAT: missing");
                consistent_ = false;
            }
            return 0;
        }
        const std::uint64_t areas = *farea / FileAreaRecordLength;
        std::string text =
            "FAREA.DAT: " + Bytes(*farea) + ", " + std::to_string(areas) + " file areas";
        if (*farea % FileAreaRecordLength != 0) {
            text += ", and " + Bytes(*farea % FileAreaRecordLength) + " of an incomplete record";
            consistent_ = false;
        }
        const std::string in_use =
            running_ ? ", in use by a running zapok" : ", in use by another program";
        Line(text + (found.locked ? in_use : ""));
        return areas;
    }

    // A count file (MCONF.DAT, USERS.DAT): its length and its records; returns the records.
    std::uint64_t CheckCountFile(std::string_view name, const char* what) {
        Found found;
        const auto length = BbsFile(name, found);
        const std::uint64_t records = length.value_or(0) / CountedRecordLength;
        if (NotAFile(name, found)) return records;
        Line(std::string(name) + ": " + (length ? Bytes(*length) : std::string("missing")) + ", " +
             std::to_string(records) + " " + what);
        return records;
    }

    // USERS.SUP: whether its length fits the counts.
    void CheckSupplementFile(std::uint64_t conferences, std::uint64_t users, std::uint64_t areas) {
        const std::uint64_t record = SupplementRecordLength(conferences, areas);
        Found found;
        const auto supplement = BbsFile(UsersNames.live, found);
        const std::string expected = std::to_string(users) + " users x " + Bytes(record) +
                                     " (10 x " + std::to_string(conferences) +
                                     " conferences + 2 x " + std::to_string(areas) + " areas)";
        if (!supplement) {
            if (found.identity.kind == platform::FileIdentity::Missing) {
                Line("USERS.SUP: missing, expected " + expected);
                consistent_ = false;
            }
        } else if (*supplement == users * record) {
            Line("USERS.SUP: " + Bytes(*supplement) + ", " + expected + ": matches");
        } else {
            Line("USERS.SUP: " + Bytes(*supplement) + ", expected " + expected + " = " +
                 Bytes(users * record) + ": does NOT match");
            consistent_ = false;
        }
    }

    void CheckBackups() {
        for (std::string_view backup : {FareaNames.backup, UsersNames.backup}) {
            Found found;
            if (const auto length = BbsFile(backup, found)) {
                Line("backup " + std::string(backup) + ": " + Bytes(*length));
            }
        }
    }

    // The work files that an interrupted update left, and what stands at a work name without
    // being a file: no start of zapok finishes or undoes anything for it, and the next run
    // cannot make its own file there.
    void CheckWorkFiles() {
        for (std::string_view work :
             {FareaNames.work, FareaNames.staged, UsersNames.work, UsersNames.staged,
              HistoryNames.work, HistoryNames.staged, AreaListName}) {
            Found found;
            if (const auto length = BbsFile(work, found)) {
                Line(
                    "work file " + std::string(work) + ": " + Bytes(*length) +
                    (running_ ? ", in use by a running zapok" : ", left by an interrupted update"));
                leftovers_ = true;
            } else if (NotAFile(work, found)) {
                in_the_way_.push_back(work);
            }
        }
    }

    // The journal: what the next start of zapok does with the update it tells of, or, without
    // one, with the work files; the same decision as the start's own.
    void CheckJournal() {
        Found found;
        const bool journal = BbsFile(JournalName, found).has_value();
        if (journal) leftovers_ = true;
        if (!journal && NotAFile(JournalName, found)) in_the_way_.push_back(JournalName);
        if (running_) {
            if (journal) Line(JournalLine() + "in use by a running zapok");
            return;
        }
        if (!journal && !leftovers_) return;
        const Settlement next = ForeseeSettlement(files_.Mwork());
        const std::string state = journal ? "" : "missing, and ";
        std::vector<std::string> findings = next.findings;
        if (!next.status.ok()) {
            Line(JournalLine() + "the names in MWORK cannot be read: " + next.status.detail());
            unexplained_ = true;
            return;
        }
        switch (next.kind) {
            case Settlement::Finished:
                Line(JournalLine() + (next.held.farea || next.held.users || next.held.history
                                          ? "the update was committed; the next start of zapok "
                                            "finishes it"
                                          : "damaged, and no work file is left: the next start "
                                            "of zapok deletes it"));
                break;
            case Settlement::Undone:
                if (journal) {
                    Line(JournalLine() +
                         "damaged before any rename; the next start of zapok undoes the update");
                }
                break;
            case Settlement::Unexplained:
                Line(JournalLine() +
                     "the files match neither side of the update; the next start of zapok "
                     "changes nothing");
                break;
            case Settlement::Undecided:
                // The first finding is the journal's own state, said here.
                findings.erase(findings.begin());
                Line(JournalLine() + (journal ? "damaged, and " : state) +
                     "a rename of the update may have happened; the next start of zapok changes "
                     "nothing");
                break;
            case Settlement::Changed:
                if (journal && !findings.empty() && findings.front().starts_with(JournalName)) {
                    findings.erase(findings.begin());
                }
                Line(JournalLine() + (journal ? "" : "missing; ") +
                     "the files were changed after the update was interrupted, and neither side "
                     "of it can be had whole; the next start of zapok changes nothing");
                break;
            case Settlement::InTheWay:
            case Settlement::Nothing:
                return;
        }
        if (next.kind != Settlement::Finished && next.kind != Settlement::Undone) {
            unexplained_ = true;
            for (const std::string& finding : findings) Line("  " + finding);
        }
    }

    // What to do, the warnings, and the verdict; returns the exit status.
    int Conclude() {
        if (running_) {
            Line("lock MWORK: a zapok is running on this BBS now");
            Line("in use by a running zapok");
            return 1;
        }
        if (unexplained_) {
            Line("put FAREA.DAT and USERS.SUP right from the backups or a copy, then delete " +
                 std::string(JournalName));
        } else if (leftovers_) {
            Line("start zapok to finish or undo the interrupted update");
        }
        for (std::string_view name : in_the_way_) {
            Line("move " + std::string(name) +
                 " out of MWORK: zapok makes its own file of that name");
        }
        WarnOfUnkeepableRights();
        if (leftovers_ || !in_the_way_.empty()) consistent_ = false;
        Line(consistent_ ? "consistent" : "not consistent");
        return consistent_ ? 0 : 1;
    }

  private:
    // The length of a BBS file; nothing, with the line said, when it is not there as an
    // ordinary file.
    std::optional<std::uint64_t> BbsFile(std::string_view name, Found& found) {
        found = files_.Find(name);
        if (const auto finding = NotAFile(name, found)) {
            Line(*finding);
            consistent_ = false;
            return std::nullopt;
        }
        if (!found.IsFile()) return std::nullopt;
        return found.identity.length;
    }

    static std::string JournalLine() { return "journal " + std::string(JournalName) + ": "; }

    // A warning, not a fault of the files: a run as this user refuses before it changes them.
    void WarnOfUnkeepableRights() {
        for (std::string_view name : {FareaNames.live, UsersNames.live}) {
            if (const auto rights = files_.Unkeepable(name)) {
                const std::string owner = platform::UserName(rights->owner);
                char mode[8];
                std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(rights->mode));
                Line("warning: " + std::string(name) + " belongs to " + owner + " (mode " + mode +
                     "): zapok run as this user could not keep its owner and rights, and "
                     "refuses; run it as " +
                     owner + " or as root");
            }
        }
    }

    BbsFiles& files_;
    std::string& report_;
    const bool running_;
    bool consistent_ = true;
    bool leftovers_ = false;    // work files or a journal of an interrupted update
    bool unexplained_ = false;  // the next start of zapok changes nothing
    std::vector<std::string_view> in_the_way_;
};

}  // namespace

int CheckBbs(const std::string& root, std::string& report, bool all) {
    report.clear();
    platform::FileIdentity found;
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
    BbsCheck check(files, report);
    const std::uint64_t areas = check.CheckAreaFile();
    const std::uint64_t conferences = check.CheckCountFile(ConferencesName, "conferences");
    const std::uint64_t users = check.CheckCountFile(UsersCountName, "users");
    check.CheckSupplementFile(conferences, users, areas);
    check.CheckBackups();
    check.CheckWorkFiles();
    check.CheckJournal();
    auto line = [&check](const std::string& text) { check.Line(text); };
    ReportHistory(files.Mwork(), check.Running(), all, line);
    return check.Conclude();
}

}  // namespace installer
