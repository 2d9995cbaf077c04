// The report of `zapok --check`, read through a drive on the BBS root so that the names are
// found as the installer finds them (without regard to case, 8.3 aliases).
#include "installer/bbs_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bbsformat/file_area_record.h"
#include "bbsformat/mwork_names.h"
#include "bbsformat/user_record.h"
#include "installer/bbs_undo.h"
#include "installer/json_writer.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "platform/disk/host_paths.h"
#include "recovery/disk_history.h"
#include "recovery/measuring.h"
#include "recovery/mwork_directory.h"
#include "recovery/settling.h"
#include "screen/utilities.h"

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

// Looks up names in MWORK for the checks. The BBS root stands as drive C, so every path here
// begins with C:\MWORK wherever the root lies on the host.
class BbsFiles {
  public:
    explicit BbsFiles(const std::string& root) {
        fs_.Map('C', platform::MakeHostDrive(root, false));
    }

    bool HasMwork() { return fs_.CheckDirectory("C:\\MWORK").ok(); }

    // True when a zapok holds the lock of MWORK now. The test holds the lock shared for a
    // moment; a zapok that starts in that moment tries again.
    bool ZapokRunning() {
        // The lock is held by this local, so it is let go when the function returns.
        std::unique_ptr<platform::DirectoryLock> lock;
        // Just PermissionDenied means that a zapok is there; another failure to lock counts as
        // none running.
        return fs_.LockDirectory("C:\\MWORK", false, lock).code() == platform::PermissionDenied;
    }

    // What is at MWORK\`name`, without reading it.
    Found Find(std::string_view name) {
        Found found;
        // When the name cannot be identified, `found` goes back as it was created and no open is
        // tried.
        if (!fs_.Identify(Path(name), found.identity).ok()) return found;
        if (found.IsFile()) {
            std::unique_ptr<platform::FileHandle> handle;
            // The file is opened just to see whether that is refused; the handle closes at the end
            // of this block and nothing is read.
            found.locked = Open(name, handle).code() == platform::PermissionDenied;
        }
        return found;
    }

    // The rights of MWORK\`name` when a run of zapok as this user could not keep them.
    std::optional<platform::FileRights> Unkeepable(std::string_view name) {
        std::optional<platform::FileRights> rights;
        // Nothing is returned when the rights cannot be read, when there are none to report, or
        // when at least part of them could be kept.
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

// Reduces the file system's kinds to the four of the report. A kind not named here becomes
// Special, so it is reported as standing in the way and not taken for a file.
FoundKind KindOf(const Found& found) {
    using platform::FileIdentity;
    switch (found.identity.kind) {
        case FileIdentity::Missing:
            return FoundKind::Missing;
        case FileIdentity::File:
            return FoundKind::File;
        case FileIdentity::Directory:
            return FoundKind::Directory;
        default:
            return FoundKind::Special;
    }
}

// Missing does not count here; each check decides for itself what an absent name means.
bool NotAFile(FoundKind kind) { return kind == FoundKind::Directory || kind == FoundKind::Special; }

// Entry `i` with its areas where the later disks still installed have moved them: each that
// was inserted at or before its first area moves them up by its own areas.
DiskEntry AsNow(const std::vector<DiskEntry>& entries, std::size_t i) {
    // Worked from the older disks to the newer, each compared with the areas as moved so far.
    // Areas 10 to 14 become 13 to 17 after a disk of 3 areas at 8; a later disk of 2 areas at 12
    // then moves them to 15 to 19, which a comparison with the original 10 would miss.
    DiskEntry entry = entries[i];
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
        // A disk that was undone has taken its areas out again, so it moves nothing.
        if (entries[j].undone.empty() && entries[j].first_new_area <= entry.first_new_area) {
            entry.first_new_area += entries[j].new_areas;
            entry.last_new_area += entries[j].new_areas;
        }
    }
    return entry;
}

// The lists and index files of `entry` that are not as it wrote them, each reached by its DOS
// path through `drives` (a path the history gives is never followed).
std::vector<AmissFile> AmissFiles(const DiskEntry& entry, platform::FileSystem& drives) {
    // Three outcomes of measuring are told apart: the call fails (Unreadable), it succeeds without
    // contents (Missing), or the contents differ from those the history holds (Changed). A file
    // that agrees is left out.
    std::vector<AmissFile> amiss;
    for (const auto* files : {&entry.lists, &entry.index_files}) {
        for (const WrittenFile& file : *files) {
            std::optional<platform::FileContents> now;
            // The path is looked up in upper case, but reported as the history spells it.
            if (!MeasureFile(drives, platform::UpperCase(file.dos_path), now).ok()) {
                amiss.push_back({file.dos_path, AmissFile::State::Unreadable});
            } else if (!now) {
                amiss.push_back({file.dos_path, AmissFile::State::Missing});
            } else if (*now != file.contents) {
                amiss.push_back({file.dos_path, AmissFile::State::Changed});
            }
        }
    }
    return amiss;
}

// The last entries of the history, each with whether the disk is still in place, and, with
// `drives`, whether its files are.
CheckedHistory CheckHistory(const MworkDirectory& mwork, bool running, bool all,
                            platform::FileSystem* drives) {
    // Reads and parses the whole history even when a few entries are shown, since AsNow needs
    // every later disk. The early returns below leave the list of disks empty.
    CheckedHistory history;
    std::string text;
    if (!ReadHistory(mwork, text).ok()) {
        history.state = CheckedHistory::State::Unreadable;
        return history;
    }
    // An empty history is no error; the state stays as it was created.
    if (text.empty()) return history;
    std::vector<DiskEntry> entries;
    if (!ParseHistory(text, entries, history.error)) {
        history.state = CheckedHistory::State::NotUnderstood;
        return history;
    }
    history.state = CheckedHistory::State::Read;
    history.disks = entries.size();
    std::vector<std::uint32_t> crcs;
    // FAREA.DAT is not measured while a zapok runs, as it may be changing. One reading of the
    // checksums serves all disks shown.
    const bool measured = !running && ReadRecordCrcs(mwork, crcs).ok();
    const std::size_t shown = all ? entries.size() : 5;
    // Of 8 entries the last 5 are shown, from index 3; of 3 entries all are, from 0. The
    // comparison keeps the unsigned subtraction from wrapping.
    const std::size_t from = entries.size() > shown ? entries.size() - shown : 0;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const DiskEntry& entry = entries[i];
        CheckedDisk disk;
        disk.number = entry.number;
        disk.volume = entry.volume;
        disk.installed = entry.installed;
        disk.first_area = entry.first_new_area;
        disk.last_area = entry.last_new_area;
        using Place = CheckedDisk::Place;
        // The order of these tests matters: an undone disk is reported as such even while a zapok
        // runs, since that needs no measuring, and a running zapok is named before the missing
        // measurement that it causes.
        if (!entry.undone.empty()) {
            disk.place = Place::Undone;
            disk.undone = entry.undone;
        } else if (running) {
            disk.place = Place::InUse;
        } else if (!measured) {
            disk.place = Place::Unmeasured;
        } else {
            // The search starts from where the disk should be now, not from where it was
            // installed, so a disk moved up by later ones still counts as in place and not as
            // moved.
            const DiskEntry now = AsNow(entries, i);
            // `disk.wrong` is passed along to take the reason, which DiskText puts after "not in
            // place".
            const std::optional<int> found = FindDiskRecords(now, crcs, disk.wrong);
            if (!found) {
                disk.place = Place::NotInPlace;
            } else {
                // Expected at 13 to 17 and found at 20, the disk is Moved, and its last area is 20
                // + 17 - 13 = 24.
                disk.place = *found == now.first_new_area ? Place::InPlace : Place::Moved;
                disk.now_first = *found;
                disk.now_last = *found + now.last_new_area - now.first_new_area;
                // Files are measured just for disks whose records were found. `files_looked_at`
                // tells an empty list that means nothing amiss from one that means not checked.
                if (drives != nullptr) {
                    disk.files_looked_at = true;
                    disk.amiss = AmissFiles(entry, *drives);
                }
            }
        }
        history.shown.push_back(std::move(disk));
    }
    return history;
}

// One check of `zapok --check`, a file of MWORK after the other, into its report.
class BbsCheck {
  public:
    BbsCheck(BbsFiles& files, BbsCheckReport& report) : files_(files), report_(report) {
        // Asked once, before any file is looked at, so that the journal, the history and the
        // verdict all go by the same answer.
        report_.running = files.ZapokRunning();
    }

    // FAREA.DAT: its length and its areas; returns the areas.
    std::uint64_t CheckAreaFile() {
        CheckedFile& farea = BbsFile(CheckedFile::Role::Areas, FareaNames.live);
        if (farea.kind == FoundKind::Missing) report_.consistent = false;
        // The division drops an incomplete last record: two records and 5 bytes give 2 areas, and
        // the remainder of 5 makes the BBS not consistent.
        farea.records = farea.bytes / FileAreaRecordLength;
        if (farea.bytes % FileAreaRecordLength != 0) report_.consistent = false;
        return farea.records;
    }

    // A count file (MCONF.DAT, USERS.DAT): its length and its records; returns the records.
    std::uint64_t CheckCountFile(CheckedFile::Role role, std::string_view name) {
        // Unlike FAREA.DAT, a missing count file or an incomplete record in it does not change the
        // verdict here; it shows through the length expected of USERS.SUP.
        CheckedFile& file = BbsFile(role, name);
        file.records = file.bytes / CountedRecordLength;
        return file.records;
    }

    // USERS.SUP: whether its length fits the counts.
    void CheckSupplementFile(std::uint64_t conferences, std::uint64_t users, std::uint64_t areas) {
        // Needs the counts of the three other files, so those must be checked first.
        CheckedFile& supplement = BbsFile(CheckedFile::Role::Supplement, UsersNames.live);
        supplement.users = users;
        supplement.conferences = conferences;
        supplement.areas = areas;
        // The length for one user grows with conferences and areas, so a change to either count
        // calls for a new length of the whole file.
        supplement.record_bytes = SupplementRecordLength(conferences, areas);
        // A directory or special file of this name is not tested here, since BbsFile has already
        // marked the report for it.
        if (supplement.kind == FoundKind::Missing ||
            (supplement.kind == FoundKind::File &&
             supplement.bytes != users * supplement.record_bytes)) {
            report_.consistent = false;
        }
    }

    // The backups are listed for the operator; neither a missing one nor its length affects the
    // verdict.
    void CheckBackups() {
        for (std::string_view backup : {FareaNames.backup, UsersNames.backup}) {
            BbsFile(CheckedFile::Role::Backup, backup);
        }
    }

    // The work files that an interrupted update left, and what stands at a work name without
    // being a file: no start of zapok finishes or undoes anything for it, and the next run
    // cannot make its own file there.
    void CheckWorkFiles() {
        for (std::string_view work :
             {FareaNames.work, FareaNames.staged, UsersNames.work, UsersNames.staged,
              HistoryNames.work, HistoryNames.staged, AreaListName}) {
            // Missing work files are recorded too: FileLine leaves them out of the text, while the
            // JSON lists them as missing.
            const CheckedFile& file = BbsFile(CheckedFile::Role::WorkFile, work);
            // CheckJournal reads this flag to see whether there is an update to settle without a
            // journal, so the work files must be checked before it.
            if (file.kind == FoundKind::File) report_.leftovers = true;
            if (NotAFile(file.kind)) report_.in_the_way.emplace_back(work);
        }
    }

    // The journal: what the next start of zapok does with the update it tells of, or, without
    // one, with the work files; the same decision as the start's own.
    void CheckJournal() {
        CheckedJournal& journal = report_.journal;
        // Looked up directly and not through BbsFile, so the journal is not among `report_.files`;
        // CheckText and CheckJson write it from its own record.
        journal.kind = KindOf(files_.Find(JournalName));
        if (NotAFile(journal.kind)) {
            report_.consistent = false;
            report_.in_the_way.emplace_back(JournalName);
        }
        const bool present = journal.kind == FoundKind::File;
        // The journal counts as a leftover itself, so Conclude finds the BBS not consistent even
        // when no work file is left.
        if (present) report_.leftovers = true;
        using Next = CheckedJournal::Next;
        // The journal and the work files then belong to the running zapok, and a forecast from
        // them could be out of date at once.
        if (report_.running) {
            if (present) journal.next = Next::InUse;
            return;
        }
        // With neither a journal nor a work file there is nothing to settle, and `next` keeps its
        // starting value. Work files without a journal still go on to the forecast.
        if (!present && !report_.leftovers) return;
        const Settlement next = ForeseeSettlement(files_.Mwork());
        if (!next.status.ok()) {
            // The forecast itself failed. This counts as unexplained, so Advice does not tell the
            // operator to just start zapok.
            journal.next = Next::Unreadable;
            journal.detail = next.status.detail();
            report_.unexplained = true;
            return;
        }
        journal.findings = next.findings;
        switch (next.kind) {
            case Settlement::Finished:
                // A committed update with a file still held has work left to finish; with none
                // held, all that remains is to delete the journal.
                journal.next = next.held.farea || next.held.users || next.held.history
                                   ? Next::Finish
                                   : Next::Delete;
                break;
            case Settlement::Undone:
                journal.next = Next::Undo;
                break;
            case Settlement::Unexplained:
                journal.next = Next::NeitherSide;
                break;
            case Settlement::Undecided:
                // The first finding is the journal's own state, which the report says itself.
                journal.next = Next::Undecided;
                // Erasing needs at least one finding, so an Undecided settlement must come with
                // one.
                journal.findings.erase(journal.findings.begin());
                break;
            case Settlement::Changed:
                journal.next = Next::Changed;
                // The finding is dropped when it speaks of a journal that is there, as JournalText
                // words that itself. Without a journal, or when the first finding is about another
                // file, all are kept.
                if (present && !journal.findings.empty() &&
                    journal.findings.front().starts_with(JournalName)) {
                    journal.findings.erase(journal.findings.begin());
                }
                break;
            // Neither says anything about the journal: names in the way are already listed by the
            // checks above, so `next` is left alone and JournalText stays silent.
            case Settlement::InTheWay:
            case Settlement::Nothing:
                break;
        }
        // When the next start settles matters by itself, the findings would only distract and are
        // dropped. In the other cases they are kept, and `unexplained` makes Advice ask for a
        // repair by hand.
        if (journal.next == Next::Finish || journal.next == Next::Delete ||
            journal.next == Next::Undo || journal.next == Next::None) {
            journal.findings.clear();
        } else {
            report_.unexplained = true;
        }
    }

    void CheckHistoryOf(bool all, platform::FileSystem* drives) {
        // Noted so that CheckText can say that the files were not looked at because no drives were
        // given.
        report_.drives = drives != nullptr;
        // Passes on the `running` answer of the constructor instead of testing the lock again.
        report_.history = CheckHistory(files_.Mwork(), report_.running, all, drives);
    }

    // The warnings and the verdict; the exit status.
    void Conclude() {
        // Files in use cannot be judged: the verdict is held at not consistent with status 1, and
        // no warnings are gathered.
        if (report_.running) {
            report_.consistent = false;
            report_.status = 1;
            return;
        }
        WarnOfUnkeepableRights();
        // The checks before noted leftovers and names in the way without judging them; here they
        // count. It must come after all of them.
        if (report_.leftovers || !report_.in_the_way.empty()) report_.consistent = false;
        report_.status = report_.consistent ? 0 : 1;
    }

  private:
    // The file `name` as found, a record of the report.
    CheckedFile& BbsFile(CheckedFile::Role role, std::string_view name) {
        const Found found = files_.Find(name);
        CheckedFile file;
        file.role = role;
        file.name = std::string(name);
        file.kind = KindOf(found);
        // The length is taken for an ordinary file alone, so what a directory reports as its
        // length does not enter the counts.
        if (file.kind == FoundKind::File) file.bytes = found.identity.length;
        file.locked = found.locked;
        // Holds for every role: whatever stands at one of these names without being a file makes
        // the BBS not consistent.
        if (NotAFile(file.kind)) report_.consistent = false;
        report_.files.push_back(std::move(file));
        // The reference points into the vector and may dangle after the next call, which can move
        // the elements. Callers must be done with it before they ask for another file.
        return report_.files.back();
    }

    // A warning, not a fault of the files: a run as this user refuses before it changes them.
    void WarnOfUnkeepableRights() {
        for (std::string_view name : {FareaNames.live, UsersNames.live}) {
            // A file whose rights can be kept, or cannot be read, adds no warning.
            if (const auto rights = files_.Unkeepable(name)) {
                report_.warnings.push_back({std::string(name), platform::UserName(rights->owner),
                                            static_cast<unsigned>(rights->mode)});
            }
        }
    }

    BbsFiles& files_;
    BbsCheckReport& report_;
};

std::string Bytes(std::uint64_t length) { return std::to_string(length) + " bytes"; }

// "FAREA.DAT: a directory, not an ordinary file" for a name that holds anything but a file.
std::string NotAFileText(std::string_view name, FoundKind kind) {
    // To be called after NotAFile has said yes; any kind but Directory is worded as a special
    // file.
    return std::string(name) + ": " +
           (kind == FoundKind::Directory ? "a directory" : "a special file") +
           ", not an ordinary file";
}

// The line of one file; "" for a file that the report leaves unsaid (a missing backup).
std::string FileLine(const BbsCheckReport& report, const CheckedFile& file) {
    // Tested before the role, so the cases below deal with a file or a missing name and nothing
    // else.
    if (NotAFile(file.kind)) return NotAFileText(file.name, file.kind);
    const bool missing = file.kind == FoundKind::Missing;
    using Role = CheckedFile::Role;
    switch (file.role) {
        case Role::Areas: {
            if (missing) return file.name + ": missing";
            std::string text = file.name + ": " + Bytes(file.bytes) + ", " +
                               screen::Counted(file.records, "file area", "file areas");
            // The same remainder that CheckAreaFile counts against the BBS, given here in bytes to
            // explain the verdict.
            if (file.bytes % FileAreaRecordLength != 0) {
                text += ", and " + Bytes(file.bytes % FileAreaRecordLength) +
                        " of an incomplete record";
            }
            if (file.locked) {
                // The lock alone does not tell who holds the file; `running` does.
                text +=
                    report.running ? ", in use by a running zapok" : ", in use by another program";
            }
            return text;
        }
        case Role::Conferences:
        case Role::Users:
            // The count is given even when the file is missing, because it enters into the length
            // expected of USERS.SUP.
            return file.name + ": " + (missing ? std::string("missing") : Bytes(file.bytes)) +
                   ", " +
                   (file.role == Role::Conferences
                        ? screen::Counted(file.records, "conference", "conferences")
                        : screen::Counted(file.records, "user", "users"));
        case Role::Supplement: {
            // With 100 users, 3 conferences and 20 areas, one user takes 10 x 3 + 2 x 20 = 70
            // bytes and the file should have 7000. The factors are written out in this text, so
            // they must follow SupplementRecordLength if it changes.
            const std::string expected =
                screen::Counted(file.users, "user", "users") + " x " + Bytes(file.record_bytes) +
                " (10 x " + screen::Counted(file.conferences, "conference", "conferences") +
                " + 2 x " + screen::Counted(file.areas, "area", "areas") + ")";
            if (missing) return file.name + ": missing, expected " + expected;
            // The same test as in CheckSupplementFile; if one changes alone, the line and the
            // verdict contradict each other.
            if (file.bytes == file.users * file.record_bytes) {
                return file.name + ": " + Bytes(file.bytes) + ", " + expected + ": matches";
            }
            return file.name + ": " + Bytes(file.bytes) + ", expected " + expected + " = " +
                   Bytes(file.users * file.record_bytes) + ": does NOT match";
        }
        case Role::Backup:
            return missing ? "" : "backup " + file.name + ": " + Bytes(file.bytes);
        case Role::WorkFile:
            return missing ? ""
                           : "work file " + file.name + ": " + Bytes(file.bytes) +
                                 (report.running ? ", in use by a running zapok"
                                                 : ", left by an interrupted update");
    }
    // Each role returns above; this is for a value outside the enumeration.
    return "";
}

// The journal's line, "" when there is nothing to say.
std::string JournalText(const CheckedJournal& journal) {
    // A settlement can be foreseen from the work files alone, so several texts below depend on
    // whether the journal is there.
    const bool present = journal.kind == FoundKind::File;
    std::string line = "journal " + std::string(JournalName) + ": ";
    using Next = CheckedJournal::Next;
    switch (journal.next) {
        case Next::None:
            return "";
        case Next::InUse:
            return line + "in use by a running zapok";
        case Next::Finish:
            return line + "the update was committed; the next start of zapok finishes it";
        case Next::Delete:
            return line + "damaged, and no work file is left: the next start of zapok deletes it";
        case Next::Undo:
            // Without a journal nothing is said here: the lines of the work files and the advice
            // to start zapok already tell of the update.
            return present ? line +
                                 "damaged before any rename; the next start of zapok undoes the "
                                 "update"
                           : "";
        case Next::NeitherSide:
            // Like the next two cases, this one leaves the files to the operator, and CheckText
            // puts the findings below it.
            return line +
                   "the files match neither side of the update; the next start of zapok changes "
                   "nothing";
        case Next::Undecided:
            return line + (present ? "damaged, and " : "missing, and ") +
                   "a rename of the update may have happened; the next start of zapok changes "
                   "nothing";
        case Next::Changed:
            return line + (present ? "" : "missing; ") +
                   "the files were changed after the update was interrupted, and neither side "
                   "of it can be had whole; the next start of zapok changes nothing";
        case Next::Unreadable:
            return line + "the names in MWORK cannot be read: " + journal.detail;
    }
    return "";
}

std::string DiskText(const CheckedDisk& disk) {
    // These are the areas of the day of the installation; where they are now is added for a moved
    // disk at the end of the line.
    std::string text = "  disk " + std::to_string(disk.number) + ": volume " + disk.volume +
                       ", installed " + disk.installed + ", areas " +
                       std::to_string(disk.first_area) + " to " + std::to_string(disk.last_area) +
                       ": ";
    using Place = CheckedDisk::Place;
    switch (disk.place) {
        case Place::Undone:
            return text + "undone " + disk.undone;
        case Place::InUse:
            return text + "in use by a running zapok";
        case Place::Unmeasured:
            return text + "FAREA.DAT cannot be read";
        case Place::NotInPlace:
            return text + "not in place, " + disk.wrong;
        case Place::InPlace:
            return text + "in place";
        case Place::Moved:
            return text + "in place as areas " + std::to_string(disk.now_first) + " to " +
                   std::to_string(disk.now_last);
    }
    return text;
}

// A moved disk counts as in place, since its records were found, if elsewhere than expected. The
// JSON and the hint about drives go by this test.
bool InPlace(const CheckedDisk& disk) {
    return disk.place == CheckedDisk::Place::InPlace || disk.place == CheckedDisk::Place::Moved;
}

// The short words of the JSON; AmissLines has its own wording for the same states, so a new state
// must be added in both.
const char* AmissName(AmissFile::State state) {
    switch (state) {
        case AmissFile::State::Missing:
            return "missing";
        case AmissFile::State::Changed:
            return "changed";
        case AmissFile::State::Unreadable:
            return "unreadable";
    }
    return "";
}

// "    missing: C:\NOPV15\QOR1.V15, C:\IDX\001A.V15", a line for each way of being amiss.
std::vector<std::string> AmissLines(const CheckedDisk& disk) {
    std::vector<std::string> lines;
    // Going by state first gathers the files of one state on one line, in this fixed order. A
    // state without files gives no line.
    for (const auto& [state, said] :
         {std::pair{AmissFile::State::Missing, "missing"},
          std::pair{AmissFile::State::Changed, "changed since the disk wrote them"},
          std::pair{AmissFile::State::Unreadable, "cannot be read"}}) {
        std::string paths;
        for (const AmissFile& file : disk.amiss) {
            if (file.state == state) paths += (paths.empty() ? "" : ", ") + file.path;
        }
        if (!paths.empty()) lines.push_back("    " + std::string(said) + ": " + paths);
    }
    return lines;
}

std::string Verdict(const BbsCheckReport& report) {
    // Tested first, because Conclude marks a BBS in use as not consistent, which would read as a
    // fault.
    if (report.running) return "in use by a running zapok";
    return report.consistent ? "consistent" : "not consistent";
}

// What the operator is told to do, a line each.
std::vector<std::string> Advice(const BbsCheckReport& report) {
    std::vector<std::string> advice;
    // What looks like a leftover may be the running zapok's own work, so nothing is advised.
    if (report.running) return advice;
    // Comes before the leftovers, which may be there as well: when the update is unexplained,
    // starting zapok is not what mends it, so the two pieces of advice exclude each other.
    if (report.unexplained) {
        advice.push_back(
            "put FAREA.DAT and USERS.SUP right from the backups or a copy, then delete " +
            std::string(JournalName));
    } else if (report.leftovers) {
        advice.emplace_back("start zapok to finish or undo the interrupted update");
    }
    // Given in addition to either advice above, a line for each name.
    for (const std::string& name : report.in_the_way) {
        advice.push_back("move " + name + " out of MWORK: zapok makes its own file of that name");
    }
    return advice;
}

std::string WarningText(const RightsWarning& warning) {
    char mode[8];
    // Four octal digits, as chmod takes them: a mode of 420 becomes "0644". A longer number would
    // be cut to the 7 characters that fit.
    std::snprintf(mode, sizeof mode, "%04o", warning.mode);
    return "warning: " + warning.name + " belongs to " + warning.owner + " (mode " + mode +
           "): zapok run as this user could not keep its owner and rights, and refuses; run it "
           "as " +
           warning.owner + " or as root";
}

// One of four functions that give the fixed words of the JSON. Programs may compare them, so
// changing a word changes the output format, while the sentences of CheckText can be reworded
// freely.
const char* KindName(FoundKind kind) {
    switch (kind) {
        case FoundKind::Missing:
            return "missing";
        case FoundKind::File:
            return "file";
        case FoundKind::Directory:
            return "directory";
        case FoundKind::Special:
            return "special file";
    }
    return "";
}

const char* RoleName(CheckedFile::Role role) {
    using Role = CheckedFile::Role;
    switch (role) {
        case Role::Areas:
            return "file areas";
        case Role::Conferences:
            return "conferences";
        case Role::Users:
            return "users";
        case Role::Supplement:
            return "user supplement";
        case Role::Backup:
            return "backup";
        case Role::WorkFile:
            return "work file";
    }
    return "";
}

// One word for each outcome, without regard to whether the journal is there; the reader gets that
// from "found".
const char* NextName(CheckedJournal::Next next) {
    using Next = CheckedJournal::Next;
    switch (next) {
        case Next::None:
            return "none";
        case Next::InUse:
            return "in use";
        case Next::Finish:
            return "finish";
        case Next::Delete:
            return "delete";
        case Next::Undo:
            return "undo";
        case Next::NeitherSide:
            return "neither side";
        case Next::Undecided:
            return "undecided";
        case Next::Changed:
            return "changed";
        case Next::Unreadable:
            return "unreadable";
    }
    return "";
}

// Unlike in DiskText, "moved" is a value of its own here, and the areas follow in separate keys.
const char* PlaceName(CheckedDisk::Place place) {
    using Place = CheckedDisk::Place;
    switch (place) {
        case Place::Undone:
            return "undone";
        case Place::InUse:
            return "in use";
        case Place::Unmeasured:
            return "unmeasured";
        case Place::NotInPlace:
            return "not in place";
        case Place::InPlace:
            return "in place";
        case Place::Moved:
            return "moved";
    }
    return "";
}

void WriteFileJson(const CheckedFile& file, JsonWriter& json) {
    using Role = CheckedFile::Role;
    json.BeginObject().Key("name").String(file.name).Key("role").String(RoleName(file.role));
    json.Key("found").String(KindName(file.kind));
    // For a name that is not an ordinary file the key is left out, so no length is mistaken for
    // that of an empty file.
    if (file.kind == FoundKind::File)
        json.Key("bytes").Number(static_cast<std::int64_t>(file.bytes));
    if (file.role == Role::Areas || file.role == Role::Conferences || file.role == Role::Users) {
        json.Key("records").Number(static_cast<std::int64_t>(file.records));
    }
    if (file.role == Role::Areas) {
        json.Key("incomplete_bytes")
            .Number(static_cast<std::int64_t>(file.bytes % FileAreaRecordLength))
            .Key("in_use")
            .Bool(file.locked);
    }
    // "matches" asks for a file as well as the length: with no users the expected length is 0, and
    // a missing file must not pass for a match.
    if (file.role == Role::Supplement) {
        json.Key("expected")
            .BeginObject()
            .Key("users")
            .Number(static_cast<std::int64_t>(file.users))
            .Key("conferences")
            .Number(static_cast<std::int64_t>(file.conferences))
            .Key("areas")
            .Number(static_cast<std::int64_t>(file.areas))
            .Key("record_bytes")
            .Number(static_cast<std::int64_t>(file.record_bytes))
            .Key("bytes")
            .Number(static_cast<std::int64_t>(file.users * file.record_bytes))
            .EndObject()
            .Key("matches")
            .Bool(file.kind == FoundKind::File && file.bytes == file.users * file.record_bytes);
    }
    json.EndObject();
}

// Writes just the array; the caller must have written its key before.
void WriteStrings(const std::vector<std::string>& texts, JsonWriter& json) {
    json.BeginArray();
    for (const std::string& text : texts) json.String(text);
    json.EndArray();
}

}  // namespace

BbsCheckReport CheckBbsFiles(const std::string& root, bool all, platform::FileSystem* drives) {
    BbsCheckReport report;
    report.root = root;
    BbsFiles files(root);
    // Without MWORK there is nothing to check, so the report ends here with the root and the
    // verdict, and no BbsCheck is made.
    if (!files.HasMwork()) {
        report.mwork = false;
        report.consistent = false;
        report.status = 1;
        return report;
    }
    // The order below is needed: the three counts go into the check of USERS.SUP, the work files
    // set the flag that the journal check reads, and Conclude sums up what all of them noted.
    BbsCheck check(files, report);
    const std::uint64_t areas = check.CheckAreaFile();
    const std::uint64_t conferences =
        check.CheckCountFile(CheckedFile::Role::Conferences, ConferencesName);
    const std::uint64_t users = check.CheckCountFile(CheckedFile::Role::Users, UsersCountName);
    check.CheckSupplementFile(conferences, users, areas);
    check.CheckBackups();
    check.CheckWorkFiles();
    check.CheckJournal();
    check.CheckHistoryOf(all, drives);
    check.Conclude();
    return report;
}

std::string CheckText(const BbsCheckReport& report) {
    // Two lines take the place of the whole report, since no file was looked at.
    if (!report.mwork) return "MWORK: missing in " + report.root + "\nnot consistent\n";
    std::string text;
    // FileLine and JournalText return "" when they have nothing to say; dropping it here keeps
    // blank lines out of the report.
    const auto line = [&text](const std::string& said) {
        if (!said.empty()) text += said + "\n";
    };
    for (const CheckedFile& file : report.files) line(FileLine(report, file));
    // The journal is not in `report.files`, so a directory or special file of its name gets its
    // line here.
    if (NotAFile(report.journal.kind)) line(NotAFileText(JournalName, report.journal.kind));
    line(JournalText(report.journal));
    for (const std::string& finding : report.journal.findings) line("  " + finding);
    const CheckedHistory& history = report.history;
    const std::string name(HistoryNames.live);
    switch (history.state) {
        case CheckedHistory::State::None:
            break;
        case CheckedHistory::State::Unreadable:
            line("history " + name + ": cannot be read");
            break;
        case CheckedHistory::State::NotUnderstood:
            line("history " + name + ": not understood (" + history.error +
                 "); zapok --undo refuses");
            break;
        case CheckedHistory::State::Read:
            // The total comes from the whole history, the rest from what was shown: 8 entries with
            // 5 shown read "8 disks, the last 5".
            line("history " + name + ": " + std::to_string(history.disks) +
                 (history.disks == 1 ? " disk" : " disks") +
                 (history.disks > history.shown.size()
                      ? ", the last " + std::to_string(history.shown.size())
                      : std::string()));
            for (const CheckedDisk& disk : history.shown) {
                line(DiskText(disk));
                for (const std::string& amiss : AmissLines(disk)) line(amiss);
            }
            // The hint appears when it could help: no drives were given and at least one disk
            // shown is in place. For other disks the files are not looked at even with drives.
            if (!report.drives &&
                std::any_of(history.shown.begin(), history.shown.end(), InPlace)) {
                line(
                    "  the lists and index files of the disks in place were not looked at: "
                    "give the drives of the run (--drive X=DIR) with --check");
            }
            break;
    }
    if (report.running) line("lock MWORK: a zapok is running on this BBS now");
    for (const std::string& advice : Advice(report)) line(advice);
    for (const RightsWarning& warning : report.warnings) line(WarningText(warning));
    // The verdict is the last line, after the advice and warnings.
    line(Verdict(report));
    return text;
}

// Writes the whole object even when MWORK is missing, unlike CheckText, so that a program finds
// the same top-level keys in each report.
std::string CheckJson(const BbsCheckReport& report) {
    JsonWriter json;
    json.BeginObject().Key("root").String(report.root).Key("mwork").Bool(report.mwork);
    json.Key("running").Bool(report.running).Key("files").BeginArray();
    for (const CheckedFile& file : report.files) WriteFileJson(file, json);
    json.EndArray();
    const CheckedJournal& journal = report.journal;
    json.Key("journal")
        .BeginObject()
        .Key("name")
        .String(JournalName)
        .Key("found")
        .String(KindName(journal.kind))
        .Key("next_start")
        .String(NextName(journal.next))
        .Key("detail")
        .StringOrNull(journal.detail)
        .Key("findings");
    WriteStrings(journal.findings, json);
    json.EndObject();
    const CheckedHistory& history = report.history;
    json.Key("history").BeginObject().Key("name").String(HistoryNames.live).Key("state");
    // The last branch takes every state not named before it, so a state added later would be
    // written as "read" until it gets its own branch.
    json.String(history.state == CheckedHistory::State::None            ? "none"
                : history.state == CheckedHistory::State::Unreadable    ? "unreadable"
                : history.state == CheckedHistory::State::NotUnderstood ? "not understood"
                                                                        : "read");
    json.Key("error").StringOrNull(history.error);
    // "disks" counts the whole history, while the array holds those shown, so the two may differ.
    json.Key("disks").Number(static_cast<std::int64_t>(history.disks)).Key("shown").BeginArray();
    for (const CheckedDisk& disk : history.shown) {
        json.BeginObject()
            .Key("number")
            .Number(disk.number)
            .Key("volume")
            .String(disk.volume)
            .Key("installed")
            .String(disk.installed)
            .Key("first_area")
            .Number(disk.first_area)
            .Key("last_area")
            .Number(disk.last_area)
            .Key("place")
            .String(PlaceName(disk.place))
            .Key("undone")
            .StringOrNull(disk.undone)
            .Key("wrong")
            .StringOrNull(disk.wrong);
        // The present areas and the files are known just for disks whose records were found. For
        // others these keys are left out.
        if (InPlace(disk)) {
            json.Key("now_first_area")
                .Number(disk.now_first)
                .Key("now_last_area")
                .Number(disk.now_last);
            // An empty "amiss" means that all is well only when "files_looked_at" is true.
            json.Key("files_looked_at").Bool(disk.files_looked_at).Key("amiss").BeginArray();
            for (const AmissFile& file : disk.amiss) {
                json.BeginObject()
                    .Key("path")
                    .String(file.path)
                    .Key("state")
                    .String(AmissName(file.state))
                    .EndObject();
            }
            json.EndArray();
        }
        json.EndObject();
    }
    json.EndArray().EndObject();
    json.Key("in_the_way");
    WriteStrings(report.in_the_way, json);
    json.Key("advice");
    // Taken from the same function as the lines of the text, so both forms advise the same.
    WriteStrings(Advice(report), json);
    json.Key("warnings").BeginArray();
    for (const RightsWarning& warning : report.warnings) {
        json.BeginObject()
            .Key("name")
            .String(warning.name)
            .Key("owner")
            .String(warning.owner)
            .Key("mode")
            .Number(warning.mode)
            .Key("text")
            .String(WarningText(warning))
            .EndObject();
    }
    json.EndArray();
    // "verdict" tells a BBS in use from a faulty one; "consistent" is false for both.
    json.Key("verdict").String(Verdict(report)).Key("consistent").Bool(report.consistent);
    // The same number that CheckBbs returns.
    json.Key("status").Number(report.status).EndObject();
    return json.Text() + "\n";
}

int CheckBbs(const std::string& root, std::string& report, bool all, bool json,
             platform::FileSystem* drives) {
    report.clear();
    platform::FileIdentity found;
    // Tested on the host path before it is mapped as a drive, so a wrong argument is told apart
    // from a BBS without MWORK.
    if (!platform::IdentifyHostPath(root, found).ok() ||
        found.kind != platform::FileIdentity::Directory) {
        // Plain text even when JSON was asked for. The 2 stands for a root that could not be
        // checked, against 0 for consistent and 1 for not consistent or in use.
        report = "zapok: --check " + root + ": not a directory\n";
        return 2;
    }
    const BbsCheckReport findings = CheckBbsFiles(root, all, drives);
    report = json ? CheckJson(findings) : CheckText(findings);
    return findings.status;
}

}  // namespace installer
