// zapok --undo: the inverse of a disk's insertion and extension, built as the work files of an
// update and committed as an installation is, read through a drive on the BBS root.
#include "installer/bbs_undo.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "bbsformat/file_area_record.h"
#include "bbsformat/mwork_names.h"
#include "bbsformat/user_record.h"
#include "installer/json_writer.h"
#include "platform/console/stop_request.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "platform/disk/host_paths.h"
#include "recovery/bbs_commit.h"
#include "recovery/measuring.h"
#include "recovery/mwork_directory.h"
#include "recovery/settling.h"
#include "screen/utilities.h"

namespace installer {

using namespace bbsformat;
using namespace recovery;
using platform::Status;

namespace {

constexpr std::size_t BlockBytes = std::size_t{1} << 20;
const std::string Program = "zapok: ";

// How a step of the undo ended: done (`status` Ok and nothing refused), refused (nothing is
// changed; `refused` is the line for standard error), or failed (`status`).
struct StepEnd {
    // From the status of the step's last operation: done when it is Ok, failed otherwise.
    StepEnd(Status status = Status::Ok()) : status(std::move(status)) {}
    Status status;
    std::string refused;
    bool ok() const { return status.ok() && refused.empty(); }
};
StepEnd Refusal(std::string why) {
    StepEnd end;
    end.refused = std::move(why);
    return end;
}

std::string Range(int first, int last) {
    return std::to_string(first) + " to " + std::to_string(last);
}

// The records of the BBS's count files (CountedRecordLength bytes each); 0 for a missing file.
Status CountRecords(platform::FileSystem& fs, const MworkDirectory& mwork, std::string_view name,
                    std::uint64_t& count) {
    platform::FileIdentity identity;
    Status status = fs.Identify(mwork.PathOf(name), identity);
    count =
        identity.kind == platform::FileIdentity::File ? identity.length / CountedRecordLength : 0;
    return status;
}

// The disk to undo: the one `request` names by its number or volume (the last one of that
// volume still installed), or the history's last one that is not undone yet.
StepEnd ChosenDisk(const MworkDirectory& mwork, const UndoRequest& request, DiskEntry& entry) {
    Status status;
    std::string text;
    if (status = ReadHistory(mwork, text); !status.ok()) return status;
    std::vector<DiskEntry> entries;
    std::string error;
    if (!ParseHistory(text, entries, error)) {
        return Refusal("the history " + mwork.PathOf(HistoryNames.live) +
                       " cannot be understood (" + error + "); nothing was undone");
    }
    const std::string& wanted = request.disk;
    const auto named = [&](const DiskEntry& e) {
        return wanted.empty() || wanted == std::to_string(e.number) || wanted == e.volume;
    };
    const auto installed = std::find_if(entries.rbegin(), entries.rend(), [&](const DiskEntry& e) {
        return e.undone.empty() && named(e);
    });
    if (installed != entries.rend()) {
        entry = *installed;
        return status;
    }
    if (wanted.empty()) {
        return Refusal(entries.empty() ? "nothing to undo: no disk was installed by zapok here"
                                       : "nothing to undo: every disk of the history is undone");
    }
    const auto any = std::find_if(entries.rbegin(), entries.rend(), named);
    if (any == entries.rend()) {
        return Refusal("nothing to undo: the history has no disk " + wanted +
                       " (zapok --check shows its disks)");
    }
    return Refusal("nothing to undo: disk " + std::to_string(any->number) + " (volume " +
                   any->volume + ") was undone " + any->undone);
}

// The DOS paths of the lists and index files that the area records name, upper case: those of
// the areas that stay and those of the disk's areas.
struct NamedFiles {
    std::set<std::string> kept, removed;
};

// The list and the index file that one area record names.
std::array<std::string, 2> FilesOf(std::span<const std::uint8_t> bytes) {
    const FileAreaRecord record =
        DecodeFileAreaRecord(std::span<const std::uint8_t, FileAreaRecordLength>(bytes));
    return {platform::UpperCase(screen::TrimTrailing(record.ListFilePath)),
            platform::UpperCase(screen::TrimTrailing(record.IndexFilePath))};
}

// FAREA.DAT, exclusively from here to the commit, read twice: first for the CRC of every record,
// by which the disk's records are found where they are now, then for FAREA.NEW, which gets the
// records outside the disk's. `areas` is the count of records before the undo; `first` the area
// number of the disk's first record now; `named` what the records name.
StepEnd UndoFileAreas(platform::FileSystem& fs, const MworkDirectory& mwork, UpdateFiles& files,
                      const DiskEntry& entry, std::uint32_t& areas, int& first, NamedFiles& named,
                      bool dry_run) {
    // A dry run keeps no other program out.
    Status status =
        files.Areas.Open(fs, mwork.PathOf(FareaNames.live), FileAreaRecordLength,
                         dry_run ? platform::Sharing::DenyNone : platform::Sharing::Exclusive,
                         platform::OpenMode::ReadExisting);
    if (status.code() == platform::PermissionDenied) {
        return Refusal(mwork.PathOf(FareaNames.live) +
                       " is in use by another program; nothing was undone");
    }
    if (status.code() == platform::FileNotFound) {
        return Refusal(mwork.PathOf(FareaNames.live) + " is missing; nothing was undone");
    }
    if (status.ok()) status = files.Areas.Identify(files.AreasRead);
    std::uint32_t length = 0;
    if (status.ok()) status = files.Areas.Length(length);
    if (!status.ok()) return status;
    if (length % FileAreaRecordLength != 0) {
        return Refusal(mwork.PathOf(FareaNames.live) + " ends in an incomplete record (" +
                       std::to_string(length) + " bytes); nothing was undone");
    }
    areas = length / FileAreaRecordLength;
    std::vector<std::uint32_t> crcs;
    crcs.reserve(areas);
    std::vector<std::uint8_t> record(FileAreaRecordLength);
    for (std::uint32_t r = 1; r <= areas; ++r) {
        if (status = files.Areas.Read(r, record); !status.ok()) return status;
        crcs.push_back(RecordCrc(record));
    }
    std::string wrong;
    const std::optional<int> found = FindDiskRecords(entry, crcs, wrong);
    if (!found) {
        const std::string disk = "disk " + std::to_string(entry.number) + " (volume " +
                                 entry.volume + ", areas " +
                                 Range(entry.first_new_area, entry.last_new_area) + ")";
        return Refusal("cannot undo " + disk + ": " + wrong + "; nothing was undone");
    }
    first = *found;
    const auto from = static_cast<std::uint32_t>(first);
    const auto to = from + static_cast<std::uint32_t>(entry.last_new_area - entry.first_new_area);
    // Before the first write: the room that the work files need, at most FAREA.DAT without the
    // disk's records, USERS.SUP and the history as they are, and the journal.
    std::optional<std::uint64_t> free;
    if (status = fs.FreeSpace(mwork.DirPath(), free); !status.ok()) return status;
    std::uint64_t needed =
        static_cast<std::uint64_t>(areas - (to - from + 1)) * FileAreaRecordLength + JournalLength;
    for (std::string_view name : {UsersNames.live, HistoryNames.live}) {
        platform::FileIdentity identity;
        if (status = mwork.Identify(name, identity); !status.ok()) return status;
        if (identity.kind == platform::FileIdentity::File) needed += identity.length;
    }
    if (free && *free < needed) {
        return Refusal("not enough room in " + mwork.DirPath() +
                       " for the work files: " + std::to_string(needed) + " bytes needed, " +
                       std::to_string(*free) + " free; nothing was undone");
    }
    if (!dry_run) {
        if (status = mwork.KillIfThere(FareaNames.work); !status.ok()) return status;
        status = files.AreasWork.Open(fs, mwork.PathOf(FareaNames.work), FileAreaRecordLength,
                                      platform::Sharing::Exclusive, platform::OpenMode::CreateNew);
        if (!status.ok()) return status;
    }
    std::uint32_t written = 0;
    for (std::uint32_t r = 1; r <= areas; ++r) {
        if (status = files.Areas.Read(r, record); !status.ok()) return status;
        const bool disks = r >= from && r <= to;
        for (std::string& path : FilesOf(record)) {
            if (!path.empty()) (disks ? named.removed : named.kept).insert(std::move(path));
        }
        if (disks || dry_run) continue;
        if (status = files.AreasWork.Write(++written, record); !status.ok()) return status;
    }
    return status;
}

// USERS.SUP, cut into records of the counts as they are now (`areas` file areas before the
// undo): each record loses the disk's entries; the conferences and the areas before them stay,
// and so do the areas behind them. An incomplete last record is left out, as the installation
// leaves it out.
StepEnd UndoUserSupplement(platform::FileSystem& fs, const MworkDirectory& mwork,
                           UpdateFiles& files, const DiskEntry& entry, std::uint32_t areas,
                           int first_area, bool dry_run) {
    Status status;
    std::uint64_t conferences = 0, users = 0;
    if (status = CountRecords(fs, mwork, ConferencesName, conferences); !status.ok()) {
        return status;
    }
    if (status = CountRecords(fs, mwork, UsersCountName, users); !status.ok()) return status;
    status = files.Users.Open(fs, mwork.PathOf(UsersNames.live), platform::OpenMode::ReadExisting,
                              platform::Sharing::DenyNone);
    if (status.code() == platform::FileNotFound) {
        return Refusal(mwork.PathOf(UsersNames.live) + " is missing; nothing was undone");
    }
    if (status.ok()) status = files.Users.Identify(files.UsersRead);
    std::uint64_t users_length = 0;
    if (status.ok()) status = files.Users.Length(users_length);
    if (!status.ok()) return status;
    const std::uint64_t record_length = SupplementRecordLength(conferences, areas);
    const std::uint64_t whole = users * record_length;
    if (users_length < whole || users_length - whole >= std::max<std::uint64_t>(record_length, 1)) {
        return Refusal(
            mwork.PathOf(UsersNames.live) +
            " does not fit the counts: " + std::to_string(users_length) + " bytes, not " +
            screen::Counted(static_cast<long long>(users), "user", "users") + " x " +
            std::to_string(record_length) + " bytes (10 x " +
            screen::Counted(static_cast<long long>(conferences), "conference", "conferences") +
            " + 2 x " + screen::Counted(areas, "area", "areas") + "); nothing was undone");
    }
    if (dry_run) return status;
    if (status = mwork.KillIfThere(UsersNames.work); !status.ok()) return status;
    status = files.UsersWork.Open(fs, mwork.PathOf(UsersNames.work), platform::OpenMode::CreateNew,
                                  platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    const auto first = static_cast<std::uint32_t>(first_area);
    const auto count_of_areas =
        static_cast<std::uint32_t>(entry.last_new_area - entry.first_new_area + 1);
    const std::size_t head = static_cast<std::size_t>(SupplementAreaOffset(conferences, first));
    const std::size_t cut = static_cast<std::size_t>(SupplementAreaEntryBytes * count_of_areas);
    const auto old_length = static_cast<std::size_t>(record_length);
    const std::size_t new_length = old_length - cut;
    const std::uint64_t count = users_length / old_length;
    const std::size_t run = std::max<std::size_t>(1, BlockBytes / old_length);
    std::vector<std::uint8_t> old_records(run * old_length), new_records(run * new_length);
    for (std::uint64_t done = 0; done < count;) {
        const auto records = static_cast<std::size_t>(std::min<std::uint64_t>(run, count - done));
        if (status = files.Users.Read(std::span(old_records.data(), records * old_length));
            !status.ok()) {
            return status;
        }
        for (std::size_t k = 0; k < records; ++k) {
            const std::uint8_t* from = old_records.data() + k * old_length;
            std::uint8_t* to = new_records.data() + k * new_length;
            std::copy(from, from + head, to);
            std::copy(from + head + cut, from + old_length, to + head);
        }
        if (new_length != 0) {
            status = files.UsersWork.Write(
                std::span<const std::uint8_t>(new_records.data(), records * new_length));
            if (!status.ok()) return status;
        }
        done += records;
    }
    return status;
}

// The undo itself, once the lock is held and an interrupted update settled. Fills `files` with
// the work files of the update; done when they are ready for the commit.
StepEnd BuildUndo(platform::FileSystem& fs, const MworkDirectory& mwork, const UndoRequest& request,
                  UpdateFiles& files, DiskEntry& entry, int& first, NamedFiles& named) {
    StepEnd end = ChosenDisk(mwork, request, entry);
    if (!end.ok()) return end;
    std::uint32_t areas = 0;
    end = UndoFileAreas(fs, mwork, files, entry, areas, first, named, request.dry_run);
    if (!end.ok()) return end;
    end = UndoUserSupplement(fs, mwork, files, entry, areas, first, request.dry_run);
    if (!end.ok() || request.dry_run) return end;
    return BuildHistoryWork(
        mwork, files, [&](std::string_view) { return UndoneText(entry.number, HistoryTime()); });
}

// The directory of the files at `paths`, "C:\NOP15" for "C:\NOP15\QOR1.15".
std::set<std::string> DirectoriesOf(const std::set<std::string>& paths) {
    std::set<std::string> dirs;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('\\');
        if (slash != std::string::npos) dirs.insert(path.substr(0, slash));
    }
    return dirs;
}

// Removes the directory that `entry` made for its lists, once the undo has left it empty (a
// dry run: once it would), through the drives `files`. Only the directory of lists that the
// disk's removed area records name, and no area that stays names a file in it, is removed: the
// history's own word is not enough to remove a directory.
void RemoveListDirectory(const DiskEntry& entry, const NamedFiles& named,
                         platform::FileSystem* files, bool dry_run,
                         std::vector<std::string>& removed, std::vector<LeftFile>& left) {
    if (entry.list_directory.empty()) return;
    const std::string dir = platform::UpperCase(entry.list_directory);
    if (DirectoriesOf(named.removed).count(dir) == 0 || DirectoriesOf(named.kept).count(dir) != 0) {
        return;
    }
    const auto leave = [&](const std::string& why) {
        left.push_back({entry.list_directory, "the directory of the disk's lists: " + why});
    };
    if (files == nullptr) {
        leave("give the drives of the run to remove it");
        return;
    }
    std::vector<platform::DirEntry> entries;
    const Status listed = files->List(dir, entries);
    if (listed.code() == platform::PathNotFound) return;  // gone already
    if (!listed.ok()) {
        leave("it cannot be read");
        return;
    }
    const bool empty = std::all_of(entries.begin(), entries.end(), [&](const auto& found) {
        return dry_run && !found.directory &&
               std::find(removed.begin(), removed.end(), dir + "\\" + found.name) != removed.end();
    });
    if (!empty) {
        leave("other files are in it");
    } else if (!dry_run && !files->RemoveDirectory(dir).ok()) {
        leave("it cannot be removed");
    } else {
        removed.push_back(entry.list_directory);
    }
}

// Deletes the lists and index files of `entry` that one of its area records named and no area
// that stays names, and that are unchanged since it wrote them, through the drives `files` of
// the run (nullptr: none is reached). A path the history gives is never followed: each file is
// reached by its DOS path through the drives, which keep every name within its drive. The
// names of those deleted go to `removed`, those left with why to `left`.
void RemoveWrittenFiles(const DiskEntry& entry, const NamedFiles& named,
                        platform::FileSystem* files, bool dry_run,
                        std::vector<std::string>& removed, std::vector<LeftFile>& left) {
    std::vector<WrittenFile> written = entry.lists;
    written.insert(written.end(), entry.index_files.begin(), entry.index_files.end());
    for (const WrittenFile& file : written) {
        const std::string path = platform::UpperCase(file.dos_path);
        std::optional<FileContents> now;
        if (named.removed.count(path) == 0) {
            left.push_back({file.dos_path, "no area of the disk names it"});
        } else if (named.kept.count(path) != 0) {
            left.push_back({file.dos_path, "another file area names it too"});
        } else if (files == nullptr) {
            left.push_back({file.dos_path, "give the drives of the run to remove it"});
        } else if (!MeasureFile(*files, path, now).ok()) {
            left.push_back({file.dos_path, "it cannot be read"});
        } else if (!now) {
            continue;  // gone already
        } else if (*now != file.contents) {
            left.push_back({file.dos_path, "changed since the disk wrote it"});
        } else if (!dry_run && !files->Delete(path).ok()) {
            left.push_back({file.dos_path, "it cannot be deleted"});
        } else {
            removed.push_back(file.dos_path);
        }
    }
    RemoveListDirectory(entry, named, files, dry_run, removed, left);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What settling is told of the undo's own update before its commit point: nothing renamed.
Settlement NotCommitted() {
    Settlement known;
    known.uncommitted = true;
    return known;
}

}  // namespace

namespace {

// The disk that the history's last line marks undone: false when the last line marks none
// (or the history cannot be read or understood).
bool LastUndoneDisk(const MworkDirectory& mwork, DiskEntry& entry) {
    std::string text;
    std::vector<DiskEntry> entries;
    std::string error;
    if (!ReadHistory(mwork, text).ok() || !ParseHistory(text, entries, error)) return false;
    // The last line of an entry or a mark, past the comment and check lines.
    std::string_view rest = text;
    std::string_view last;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty() && !line.starts_with('#')) last = line;
    }
    for (const DiskEntry& candidate : entries) {
        if (candidate.undone.empty()) continue;
        std::string mark = UndoneText(candidate.number, candidate.undone);
        mark.erase(mark.find_first_of("\r\n"));
        if (last == mark) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

// The DOS paths of the lists and index files of `entry`.
std::vector<std::string> WrittenNames(const DiskEntry& entry) {
    std::vector<std::string> names;
    for (const auto* files : {&entry.lists, &entry.index_files}) {
        for (const WrittenFile& file : *files) names.push_back(file.dos_path);
    }
    return names;
}

// `text` with each DOS path on the drive C of the short form (`fs`, whose drive C is the host
// directory `root`) given as its host path, so that a line of the short form names every file
// as the command line named the BBS: by host paths. A path begins with "C:\\" at the start of
// the text or after a blank or an opening parenthesis, and ends before a blank, a colon, a
// semicolon, a comma or a parenthesis (no DOS name holds one).
std::string HostPathsIn(const std::string& text, platform::FileSystem& fs,
                        const std::string& root) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool begins =
            text.compare(i, 3, "C:\\") == 0 && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(');
        if (!begins) {
            out += text[i++];
            continue;
        }
        std::size_t end = text.find_first_of(" :;,()", i + 2);
        if (end == std::string::npos) end = text.size();
        const std::string dos = text.substr(i, end - i);
        std::string host;
        if (!fs.HostPath(dos, host).ok()) {
            host = root;
            std::string below = dos.substr(3);
            std::replace(below.begin(), below.end(), '\\', '/');
            if (!below.empty()) host += (host.ends_with('/') ? "" : "/") + below;
        }
        out += host;
        i = end;
    }
    return out;
}

// The undo of the BBS whose MWORK is `mwork` in `fs`, named `root` in the reasons; the disk's
// lists and index files are reached through `files_of_run` (nullptr: none is). Fills `report`.
void Undo(platform::FileSystem& fs, const MworkDirectory& mwork, const std::string& root,
          platform::FileSystem* files_of_run, const UndoRequest& request, UndoReport& report) {
    report.dry_run = request.dry_run;
    // The short form (no drives of the run) names the BBS by a host path, and so every file.
    auto refuse = [&](const std::string& reason, int error = 0) {
        report.refusal = UndoRefusal{
            files_of_run == nullptr ? HostPathsIn(reason, fs, root) : reason, {}, "", error};
        report.status = 1;
    };
    const auto why_of = [](const Status& status) {
        return status.detail() + " (error " + std::to_string(status.code()) + ")";
    };
    if (!fs.CheckDirectory(mwork.DirPath()).ok()) {
        return refuse("MWORK is missing in " + root + "; nothing was undone");
    }
    std::unique_ptr<platform::DirectoryLock> lock;
    Status status = fs.LockDirectory(mwork.DirPath(), true, lock);
    if (status.code() == platform::PermissionDenied) {
        return refuse("another zapok is running on the BBS in " + root + "; nothing was undone");
    }
    if (!status.ok()) {
        return refuse(
            mwork.DirPath() + " cannot be locked: " + why_of(status) + "; nothing was undone",
            status.code());
    }

    // An update that a kill left is put right first, as every start of zapok does.
    // Where settling cannot be sure, it changes nothing, and neither does the undo.
    // A dry run only foresees it, and goes no further when it would change anything.
    Settlement settled = request.dry_run ? ForeseeSettlement(mwork) : SettleBbsFiles(mwork);
    if (request.dry_run &&
        (settled.kind == Settlement::Finished || settled.kind == Settlement::Undone)) {
        return refuse(std::string("an interrupted update would be ") +
                      (settled.kind == Settlement::Finished ? "finished" : "undone") +
                      " first, which the dry run does not do; see zapok --check");
    }
    if (settled.kind == Settlement::Unexplained || settled.kind == Settlement::Undecided ||
        settled.kind == Settlement::InTheWay || settled.kind == Settlement::Changed) {
        refuse(settled.kind == Settlement::Undecided
                   ? "the journal of an interrupted update is missing or damaged, and a rename of "
                     "it may have happened:"
               : settled.kind == Settlement::InTheWay
                   ? "something that is not an ordinary file stands at a name of zapok's:"
               : settled.kind == Settlement::Changed
                   ? "the BBS files were changed after an update was interrupted, so that "
                     "neither side of it can be had whole:"
                   : "the BBS files match neither side of an interrupted update:");
        report.refusal->findings = settled.findings;
        report.refusal->closing = "nothing was undone; see zapok --check";
        return;
    }
    if (!settled.status.ok()) {
        return refuse("an interrupted update cannot be put right: " + why_of(settled.status) +
                          "; nothing was undone",
                      settled.status.code());
    }
    if (settled.kind == Settlement::Finished) {
        // An undo that was interrupted after its commit point, finished now: that was the
        // undo asked for again.
        DiskEntry undone;
        if (settled.held.history && LastUndoneDisk(mwork, undone)) {
            report.interrupted_undo = true;
            report.undone = true;
            report.disk =
                UndoneDisk{undone.number,         undone.volume,        undone.installed,
                           undone.first_new_area, undone.last_new_area, undone.first_new_area,
                           undone.last_new_area};
            for (const std::string& name : WrittenNames(undone)) {
                report.left.push_back({name, "its undo was interrupted before the files"});
            }
            return;
        }
        report.settled_first = UndoReport::Settled::Finished;
    } else if (settled.kind == Settlement::Undone) {
        report.settled_first = UndoReport::Settled::Undone;
    }
    // A stop by a signal before the undo's commit point: its work files go, nothing is undone.
    const auto stopped = [&](UpdateFiles& files) {
        files.Close();
        (void)SettleBbsFiles(mwork, NotCommitted());
        report.signal = platform::StopSignal();
        report.status = 128 + report.signal;
    };

    UpdateFiles files;
    if (platform::StopSignal() != 0) return stopped(files);
    DiskEntry entry;
    int first = 0;
    NamedFiles named;
    const StepEnd built = BuildUndo(fs, mwork, request, files, entry, first, named);
    status = built.status;
    const auto found = [&] {
        report.disk = UndoneDisk{entry.number,
                                 entry.volume,
                                 entry.installed,
                                 first,
                                 first + entry.last_new_area - entry.first_new_area,
                                 entry.first_new_area,
                                 entry.last_new_area};
    };
    if (request.dry_run) {
        files.Close();
        if (!built.refused.empty()) return refuse(built.refused);
        if (!status.ok()) return refuse("the undo would fail: " + why_of(status), status.code());
        found();
        report.undone = true;
        RemoveWrittenFiles(entry, named, files_of_run, true, report.removed, report.left);
        return;
    }
    if (platform::StopSignal() != 0) return stopped(files);
    if (!built.ok()) {
        files.Close();
        // The work files made so far go; the live files were never touched.
        (void)SettleBbsFiles(mwork, NotCommitted());
        if (!built.refused.empty()) return refuse(built.refused);
        return refuse("nothing was undone: " + why_of(status), status.code());
    }
    BbsCommit commit(mwork, files, true, true, true);
    status = commit.Run();
    if (const std::optional<CommitRefusal>& refusal = commit.Refusal()) {
        files.Close();
        (void)SettleBbsFiles(mwork, NotCommitted());
        return refuse(refusal->cause + "; nothing was undone");
    }
    if (!status.ok()) {
        Settlement known;
        known.committed = files.Committed;
        known.uncommitted = !files.Committed && !files.Finished;
        files.Close();
        // What the files show after settling says whether the disk was undone: a journal
        // written whole before its flush failed commits the undo all the same.
        const Settlement after = SettleBbsFiles(mwork, known);
        const std::string why = why_of(status);
        if (after.status.ok() && after.kind == Settlement::Finished) {
            report.failed_after_commit = UndoRefusal{
                files_of_run == nullptr ? HostPathsIn(why, fs, root) : why, {}, "", status.code()};
        } else if (after.status.ok() && !after.committed &&
                   (after.kind == Settlement::Undone || after.kind == Settlement::Nothing)) {
            return refuse("nothing was undone: " + why, status.code());
        } else if (after.committed) {
            return refuse("the undo is half done: " + why + "; the next start of zapok finishes it",
                          status.code());
        } else {
            return refuse("nothing was undone: " + why +
                              "; work files are left, which the next start of zapok deletes",
                          status.code());
        }
    }
    found();
    report.undone = true;
    if (platform::StopSignal() != 0) {
        report.signal = platform::StopSignal();
        report.status = 128 + report.signal;
        return;
    }
    RemoveWrittenFiles(entry, named, files_of_run, false, report.removed, report.left);
}

// "5 to 6 (installed as 2 to 3)": the areas of `disk` where they were found, and where they
// were installed when that was elsewhere.
std::string Range(const UndoneDisk& disk) {
    const std::string found = Range(disk.first_area, disk.last_area);
    if (disk.first_area == disk.installed_first) return found;
    return found + " (installed as " + Range(disk.installed_first, disk.installed_last) + ")";
}

std::string LeftText(const std::vector<LeftFile>& left, const std::string& prefix) {
    std::string text;
    for (const LeftFile& file : left) {
        text += Program + prefix + file.path + " (" + file.why + ")\n";
    }
    return text;
}

void WriteRefusal(const UndoRefusal& refusal, JsonWriter& json) {
    json.BeginObject().Key("reason").String(refusal.reason).Key("findings").BeginArray();
    for (const std::string& finding : refusal.findings) json.String(finding);
    json.EndArray().Key("closing").StringOrNull(refusal.closing).Key("error");
    json.NumberOrNull(refusal.error);
    json.EndObject();
}

}  // namespace

void UndoText(const UndoReport& report, std::string& out, std::string& err) {
    const std::string dry = report.dry_run ? "dry run: " : "";
    if (report.refusal) {
        const UndoRefusal& refusal = *report.refusal;
        err += Program + (refusal.before_request ? "" : dry) + refusal.reason;
        for (const std::string& finding : refusal.findings) err += "\n  " + finding;
        if (!refusal.closing.empty()) err += "\n" + Program + refusal.closing;
        err += "\n";
        return;
    }
    if (report.interrupted_undo) {
        out += Program + "finished the interrupted undo of disk " +
               std::to_string(report.disk.number) + " (volume " + report.disk.volume +
               "): its areas are out of FAREA.DAT and USERS.SUP\n";
        out += LeftText(report.left, "left ");
        return;
    }
    if (report.settled_first != UndoReport::Settled::Nothing) {
        out += Program + "an interrupted update of the BBS files was " +
               (report.settled_first == UndoReport::Settled::Finished ? "finished" : "undone") +
               " first\n";
    }
    if (report.signal != 0) {
        err += Program +
               (report.undone
                    ? "the undo of disk " + std::to_string(report.disk.number) +
                          " was finished before the stop by signal " +
                          std::to_string(report.signal) + "; its lists and index files were left\n"
                    : "the undo was stopped by signal " + std::to_string(report.signal) +
                          "; nothing was undone\n");
        return;
    }
    const UndoneDisk& disk = report.disk;
    const std::string which = "disk " + std::to_string(disk.number) + " (volume " + disk.volume +
                              ", installed " + disk.installed + ")";
    if (report.dry_run) {
        out += Program + dry + "the undo would take " + which + " out: areas " + Range(disk) +
               " out of FAREA.DAT and USERS.SUP; " +
               (report.removed.empty() ? std::string("no files removed")
                                       : "it would remove " + Joined(report.removed)) +
               "\n";
        out += LeftText(report.left, dry + "it would leave ");
        return;
    }
    out += Program + "undid " + which + ": areas " + Range(disk) +
           " taken out of FAREA.DAT and USERS.SUP; " +
           (report.removed.empty() ? std::string("no files removed")
                                   : "removed " + Joined(report.removed)) +
           "\n";
    out += LeftText(report.left, "left ");
    if (report.failed_after_commit) {
        err += Program + "the undo was finished, but a step after its commit point failed: " +
               report.failed_after_commit->reason + "\n";
    }
}

std::string UndoJson(const UndoReport& report) {
    JsonWriter json;
    json.BeginObject().Key("dry_run").Bool(report.dry_run).Key("undone").Bool(report.undone);
    json.Key("disk");
    if (report.undone) {
        const UndoneDisk& disk = report.disk;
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
            .Key("installed_first_area")
            .Number(disk.installed_first)
            .Key("installed_last_area")
            .Number(disk.installed_last)
            .EndObject();
    } else {
        json.Null();
    }
    json.Key("removed").BeginArray();
    for (const std::string& path : report.removed) json.String(path);
    json.EndArray().Key("left").BeginArray();
    for (const LeftFile& file : report.left) {
        json.BeginObject().Key("path").String(file.path).Key("why").String(file.why).EndObject();
    }
    json.EndArray();
    json.Key("settled_first")
        .StringOrNull(report.settled_first == UndoReport::Settled::Finished ? "finished"
                      : report.settled_first == UndoReport::Settled::Undone ? "undone"
                                                                            : "");
    json.Key("interrupted_undo_finished").Bool(report.interrupted_undo);
    json.Key("refused");
    if (report.refusal) {
        WriteRefusal(*report.refusal, json);
    } else {
        json.Null();
    }
    json.Key("failed_after_commit");
    if (report.failed_after_commit) {
        WriteRefusal(*report.failed_after_commit, json);
    } else {
        json.Null();
    }
    json.Key("signal");
    json.NumberOrNull(report.signal);
    json.Key("status").Number(report.status).EndObject();
    return json.Text() + "\n";
}

namespace {

// The report in the form the request asks for; its exit status.
int Rendered(const UndoReport& report, const UndoRequest& request, std::string& out,
             std::string& err) {
    if (request.json) {
        out = UndoJson(report);
    } else {
        UndoText(report, out, err);
    }
    return report.status;
}

}  // namespace

int UndoLastDisk(const std::string& root, std::string& out, std::string& err,
                 const UndoRequest& request) {
    out.clear();
    err.clear();
    platform::FileIdentity found;
    if (!platform::IdentifyHostPath(root, found).ok() ||
        found.kind != platform::FileIdentity::Directory) {
        err = Program + "--undo " + root + ": not a directory\n";
        return 2;
    }
    platform::FileSystem fs;
    fs.Map('C', platform::MakeHostDrive(root, false));
    UndoReport report;
    Undo(fs, MworkDirectory(fs, "C:\\MWORK"), root, nullptr, request, report);
    return Rendered(report, request, out, err);
}

int UndoLastDiskOfRun(platform::FileSystem& drives, const std::string& bbs_root, std::string& out,
                      std::string& err, const UndoRequest& request) {
    out.clear();
    err.clear();
    UndoReport report;
    Undo(drives, MworkDirectory(drives, bbs_root + "\\MWORK"), bbs_root, &drives, request, report);
    return Rendered(report, request, out, err);
}

int RefuseUndo(const std::string& reason, const platform::Status& status,
               const UndoRequest& request, std::string& out, std::string& err) {
    out.clear();
    err.clear();
    UndoReport report;
    report.dry_run = request.dry_run;
    report.refusal = UndoRefusal{reason, {}, "", status.ok() ? 0 : status.code(), true};
    report.status = 1;
    return Rendered(report, request, out, err);
}

}  // namespace installer
