// The current disk's update of the BBS files: the object of its open files and notes, the commit
// and the start-up's settling through the failure dispatch, and the lock of MWORK.
#include "recovery/disk_update.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "bbsformat/file_area_record.h"
#include "bbsformat/user_record.h"
#include "platform/machine/machine.h"
#include "recovery/commit_rights.h"
#include "recovery/error_recovery.h"
#include "recovery/measuring.h"
#include "recovery/mwork_directory.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"

namespace recovery {

using namespace bbsformat;

using namespace runtime;

namespace {

// Held at file scope so that the lock outlives TakeBbsLock, which fills it; ReleaseBbsLock empties
// it again.
std::unique_ptr<platform::DirectoryLock> bbs_lock;

MworkDirectory Mwork() { return MworkDirectory(platform::Dos(), MworkDir()); }

// The number of the next entry of the history `text`: one above the last, also in a history
// that is not understood as a whole.
int NextDiskNumber(std::string_view text) {
    // Starting from 0 gives the first disk of an empty history the number 1.
    int last = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at));
        int number = 0;
        // sscanf returns 1 as soon as the number is converted, before it compares the colon, so
        // "disk 2 undone ..." counts like "disk 2: installed ...". A history with entries 1 and 2,
        // the second undone, therefore gives 3, and the number of an undone disk is not used
        // again. The indented lines of an entry fail at their leading blanks.
        if (std::sscanf(line.c_str(), "disk %d:", &number) == 1) last = std::max(last, number);
        // After a last line without a line feed this is one past the size, which ends the loop.
        at = end + 1;
    }
    return last + 1;
}

// The identity of an open file of the update, before it is read: taken once the clock has
// left the tick of the file's last change, so that a write after this moment changes its time
// of change even on a file system of coarse times.
template <typename File>
bool IdentifyOpen(File& file, platform::FileIdentity& identity) {
    // The wait and the identification run inside the one operation, so a retry takes the identity
    // afresh.
    return Perform([&] {
        return IdentifyPastTick([&](platform::FileIdentity& found) { return file.Identify(found); },
                                identity);
    });
}

}  // namespace

void DiskUpdate::Begin() {
    Close();
    Notes = DiskNotes{};
    PlacedLists.clear();
    MadeListDirectories.clear();
}

// The notes and placed lists stay, unlike in Begin. A caller that still needs Committed or
// Finished must copy them first, as RestoreBackups does.
void DiskUpdate::Close() {
    Files.Close();
    Files.Committed = false;
    Files.Finished = false;
    area_bytes_.reset();
}

// The record length counts at the call that opens the file; a later call gets the open file as it
// is. The reference comes back even when the open did not succeed.
platform::RecordFile& DiskUpdate::LiveAreaFile(std::uint32_t record_length) {
    if (!Files.Areas.IsOpen()) {
        // A new open (the commit closes the files it put in place) is measured anew.
        area_bytes_.reset();
        if (OpenRecords(Mwork().PathOf(FareaNames.live), record_length,
                        platform::Sharing::Exclusive, Files.Areas)) {
            IdentifyOpen(Files.Areas, Files.AreasRead);
        }
    }
    return Files.Areas;
}

std::uint32_t DiskUpdate::LiveAreaBytes(std::uint32_t record_length) {
    // This must come before the look at area_bytes_: when the file has been closed in between,
    // LiveAreaFile opens it again and drops the old length, which would otherwise be returned for
    // the new file.
    platform::RecordFile& file = LiveAreaFile(record_length);
    if (area_bytes_) return *area_bytes_;
    std::uint32_t bytes = 0;
    // A measurement that did not succeed is not kept: this call returns 0 and the next one
    // measures again.
    if (FileLength(file, bytes)) area_bytes_ = bytes;
    return bytes;
}

platform::StreamFile& DiskUpdate::LiveSupplementFile() {
    if (!Files.Users.IsOpen() &&
        OpenStream(Mwork().PathOf(UsersNames.live), platform::OpenMode::ReadExisting,
                   platform::Sharing::DenyNone, Files.Users)) {
        IdentifyOpen(Files.Users, Files.UsersRead);
    }
    return Files.Users;
}

void CommitBbsUpdate(DiskUpdate& update) {
    // A history saved alone does not count here; CommitIndexFilesToHistory runs its own commit for
    // that case.
    if (!Backups.FareaSaved && !Backups.UsersSaved) return;
    // The commit object stands outside the operation, so a retry calls Run on the same object,
    // which still knows which steps are done.
    BbsCommit commit(Mwork(), update.Files, Backups.FareaSaved, Backups.UsersSaved,
                     Backups.HistorySaved);
    Perform([&] { return commit.Run(); });
    if (const std::optional<CommitRefusal>& refusal = commit.Refusal()) {
        FailDisk(update, *refusal);
    }
}

void NoteWrittenFile(std::string_view dos_path, std::vector<WrittenFile>& into) {
    std::optional<FileContents> contents;
    // Measured without Perform, so a failure here shows no box and does not stop the disk; the
    // file is just not noted.
    if (!MeasureFile(platform::Dos(), dos_path, contents).ok() || !contents) return;
    NoteWrittenFile(dos_path, *contents, into);
}

void NoteWrittenFile(std::string_view dos_path, const platform::FileContents& contents,
                     std::vector<WrittenFile>& into) {
    WrittenFile file;
    file.dos_path = std::string(dos_path);
    if (!platform::Dos().HostPath(dos_path, file.host_path).ok()) return;
    // The history holds a name a line.
    if (file.host_path.find_first_of("\r\n") != std::string::npos) return;
    file.contents = contents;
    into.push_back(std::move(file));
}

void PrepareHistoryEntry(DiskUpdate& update, std::int16_t conferences, std::int16_t areas_before,
                         std::int32_t users) {
    DiskEntry entry;
    entry.installed = HistoryTime();
    entry.volume = VolumeTag;
    entry.insert_at = InsertAt;
    entry.first_new_area = FirstNewArea;
    entry.last_new_area = LastNewArea;
    entry.new_areas = CdAreaCount;
    entry.areas_before = areas_before;
    entry.conferences = conferences;
    entry.users = users;
    entry.record_crcs = update.Notes.RecordCrcs;
    entry.lists = update.Notes.Lists;
    entry.list_directory = update.Notes.ListDirectory;
    UpdateFiles& files = update.Files;
    // The before figures come from the live files and the after figures from the work files, all
    // through the handles that the update holds open, so the four must still be open here.
    Perform([&] { return files.Areas.Contents(entry.farea_before); });
    Perform([&] { return files.AreasWork.Contents(entry.farea_after); });
    Perform([&] { return files.Users.Contents(entry.users_before); });
    Perform([&] { return files.UsersWork.Contents(entry.users_after); });
    // Set before the work file is built: if the build fails and the run ends, RestoreBackups does
    // nothing unless one of these flags is set, and a half-written ZAPOK.HSN would stay behind.
    Backups.HistorySaved = true;
    Perform([&] {
        return BuildHistoryWork(Mwork(), files, [&](std::string_view old_text) {
            // The number can be chosen only once the old text has been read, and a retry that
            // reads it again chooses it again.
            entry.number = NextDiskNumber(old_text);
            return EntryText(entry);
        });
    });
}

void CommitIndexFilesToHistory(DiskUpdate& update) {
    const std::vector<WrittenFile>& index_files = update.Notes.IndexFiles;
    if (index_files.empty()) return;
    // The areas are already committed, so their flags are cleared. Otherwise a failure here would
    // let RestoreBackups take this settling for that of the areas.
    Backups = BackupRecord{};
    Backups.HistorySaved = true;
    Perform([&] {
        // The lines go to the end of the file, so the disk's entry must still be the last one in
        // the history.
        return BuildHistoryWork(Mwork(), update.Files,
                                [&](std::string_view) { return IndexFilesText(index_files); });
    });
    BbsCommit commit(Mwork(), update.Files, false, false, true);
    Perform([&] { return commit.Run(); });
    if (const std::optional<CommitRefusal>& refusal = commit.Refusal()) {
        FailDisk(update, *refusal);
    }
}

std::optional<DiskEntry> InstalledEntryOfVolume(std::string_view volume) {
    std::string text;
    // Read and parsed without Perform: a failure gives no box, merely no entry.
    if (!ReadHistory(Mwork(), text).ok()) return std::nullopt;
    std::vector<DiskEntry> entries;
    std::string error;
    if (!ParseHistory(text, entries, error)) return std::nullopt;
    // From the newest entry back, so that of several installations of one volume the latest still
    // standing is found.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->volume != volume || !entry->undone.empty()) continue;
        // Its areas where its records are now, when they stand whole somewhere.
        DiskEntry now = *entry;
        std::vector<std::uint32_t> crcs;
        std::string wrong;
        if (ReadRecordCrcs(Mwork(), crcs).ok()) {
            if (const std::optional<int> first = FindDiskRecords(now, crcs, wrong)) {
                // The last number is moved before the first is overwritten, since the shift is
                // taken from the old first. Areas 4 to 5 found at 7 shift by 3 and become 7 to 8;
                // in the other order the shift would be 0. insert_at keeps its recorded value.
                now.last_new_area += *first - now.first_new_area;
                now.first_new_area = *first;
            }
        }
        return now;
    }
    return std::nullopt;
}

std::optional<platform::FileRights> UnkeepableRights(std::string_view path) {
    std::optional<platform::FileRights> rights;
    if (!Perform([&] { return platform::Dos().Rights(path, rights); })) return std::nullopt;
    // Rights that could be kept in some form are dropped, so a returned value means that the file
    // cannot be replaced with its owner and rights.
    if (rights && platform::KeepableRights(*rights) != platform::RightsKept::None) rights.reset();
    return rights;
}

void RefuseUnkeepableRights(DiskUpdate& update, const std::vector<std::string>& paths,
                            std::string_view consequence) {
    for (const std::string& path : paths) {
        if (const std::optional<platform::FileRights> rights = UnkeepableRights(path)) {
            FailDisk(update, RightsRefusal(path, *rights, consequence));
        }
    }
}

void RefuseWithoutRoom(DiskUpdate& update, std::uint32_t area_bytes, int new_areas) {
    std::optional<std::uint64_t> free;
    if (!Perform([&] { return platform::Dos().FreeSpace(MworkDir(), free); }) || !free) return;
    // A name that is missing, is not a plain file or cannot be identified counts as 0 bytes.
    const auto length = [](std::string_view name) {
        platform::FileIdentity identity;
        return Perform([&] { return Mwork().Identify(name, identity); }) &&
                       identity.kind == platform::FileIdentity::File
                   ? identity.length
                   : 0;
    };
    const std::uint64_t added = static_cast<std::uint64_t>(new_areas);
    // Whole records of the user file, each one user.
    const std::uint64_t users = length(UsersCountName) / CountedRecordLength;
    // The disk's entry in the history: a few lines, and one for each area's record, list and
    // index file, each with its paths.
    const std::uint64_t entry = 1024 + added * 1024;
    // The work files stand beside the live ones until the commit, so their full lengths are
    // needed, not just the growth. For USERS.SUP of 16 bytes with 2 users and 2 new areas of 2
    // bytes each, that is 16 + 2 * 2 * 2 = 24. The history entry is allowed 1024 + 2 * 1024 = 3072
    // bytes.
    const std::uint64_t needed = area_bytes + added * FileAreaRecordLength +
                                 length(UsersNames.live) +
                                 users * SupplementAreaEntryBytes * added +
                                 length(HistoryNames.live) + entry + JournalLength;
    if (*free >= needed) return;
    FailDisk(update, {"Not Enough Room in MWORK for the New Files!",
                      std::to_string(needed) + " Bytes Needed, " + std::to_string(*free) +
                          " Free: Zapok Changed Nothing.",
                      MworkDir() + " has " + std::to_string(*free) +
                          " bytes free, and the new files need " + std::to_string(needed)});
}

Settlement SettleAtStart() {
    // Declared before note_when_ended, which refers to it: locals are destroyed in reverse order,
    // so the destructor still finds it alive.
    Settlement settlement;
    // A failure that ends the run here (Esc at its box) leaves the files as the tries left
    // them: what that is, and what the next start does, is noted for standard error.
    struct NoteWhenEnded {
        Settlement& settlement;
        // The count when the object is made. A higher one in the destructor means that an
        // exception is unwinding this function; an equal one is a normal return, which notes
        // nothing.
        int exceptions = std::uncaught_exceptions();
        ~NoteWhenEnded() {
            if (std::uncaught_exceptions() == exceptions || settlement.status.ok()) return;
            const std::string files = "the BBS files in " + MworkDir();
            if (settlement.committed) {
                NoteFailure({"the interrupted update of " + files + " could not be finished",
                             settlement.status,
                             "it is half done; the next start of zapok finishes it"});
            } else {
                NoteFailure({"zapok could not settle " + files + " after an interrupted update",
                             settlement.status,
                             "no live file was replaced; the next start of zapok tries again"});
            }
        }
    } note_when_ended{settlement};
    Perform([&] {
        // The result of the failed try goes back in as what is known, so a retry does not forget
        // that the commit point was passed.
        settlement = SettleBbsFiles(Mwork(), std::move(settlement));
        return settlement.status;
    });
    return settlement;
}

bool TakeBbsLock() {
    bool refused = false;
    Perform([&] {
        platform::Status status = platform::Dos().LockDirectory(MworkDir(), true, bbs_lock);
        if (status.code() == platform::PermissionDenied) {
            // A lock held elsewhere is reported as success to Perform, so that it reaches the
            // caller as false instead of raising the failure box and a retry.
            refused = true;
            return platform::Status::Ok();
        }
        return status;
    });
    return !refused;
}

// Does nothing when no lock is held.
void ReleaseBbsLock() { bbs_lock.reset(); }

}  // namespace recovery
