// The current disk's update of the BBS files as the installer's routines drive it: an object
// that holds the files of the update, opened at their first use and held to the commit; the commit
// and the start-up's settling (bbs_commit.h, settling.h), each performed as one operation through
// the failure dispatch, so that a failure goes to the armed handler and a retry goes on from the
// failed step; and the lock that keeps a second zapok out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/files.h"
#include "recovery/bbs_commit.h"
#include "recovery/disk_history.h"
#include "recovery/settling.h"

namespace recovery {

// What the current disk's entry in the history needs from the steps that see it.
struct DiskNotes {
    std::vector<std::uint32_t> RecordCrcs;  // of the new areas' records, in area order
    std::vector<WrittenFile> Lists;         // the converted lists
    std::string ListDirectory;              // the directory made for them, "" when it stood
    std::vector<WrittenFile> IndexFiles;    // the index files
};

// A list that the current disk's conversion put in place, and the name that keeps the list it
// replaced until the disk's areas are committed (bbsformat::KeptListPath; "" when it replaced
// none).
struct PlacedList {
    std::string path;
    std::string kept;
};

// The current disk's update: the files of the update, opened at their first use and held to
// the commit, and the notes for its entry in the history. The disk loop owns it and hands it to
// every step that reads or writes the BBS files, to the commit, and to the error recovery that
// puts the files right. The commit closes the files, and so do RestoreBackups
// (error_recovery.h), Begin and the end of the run.
class DiskUpdate {
  public:
    DiskUpdate() = default;
    DiskUpdate(const DiskUpdate&) = delete;
    DiskUpdate& operator=(const DiskUpdate&) = delete;

    // A new disk: the files closed, how far the last commit came, the notes and the placed lists
    // forgotten.
    void Begin();
    // Closes every file of the update and forgets how far its commit came.
    void Close();

    // FAREA.DAT of the current disk as a record file of `record_length` bytes: opened at its
    // first use (the count), exclusively, and held so until the commit. Failures go through
    // the failure dispatch. REQUIRES: BbsRoot is set.
    platform::RecordFile& LiveAreaFile(std::uint32_t record_length);
    // The length of FAREA.DAT as this update opened it (LiveAreaFile), measured once: the file
    // is locked against every other program until the commit, so that it keeps it.
    std::uint32_t LiveAreaBytes(std::uint32_t record_length);
    // USERS.SUP of the current disk, opened for reading without a lock and held until the
    // commit.
    platform::StreamFile& LiveSupplementFile();

    UpdateFiles Files;
    DiskNotes Notes;
    // The lists that the disk's conversion put in place, until the disk ends.
    std::vector<PlacedList> PlacedLists;
    // The directories that the disk's conversion made for its lists, until the disk ends: each
    // goes again at the end of a disk not installed, when nothing else came into it.
    std::vector<std::string> MadeListDirectories;

  private:
    std::optional<std::uint32_t> area_bytes_;
};

// Adds the file at `dos_path`, which the disk has just written and closed, to `into` with its
// contents and host path. A file that cannot be measured is left out, so that zapok --undo
// never deletes what it cannot recognise.
void NoteWrittenFile(std::string_view dos_path, std::vector<WrittenFile>& into);
// The same for a file whose contents were followed as it was written (`contents`), which is
// then not read again.
void NoteWrittenFile(std::string_view dos_path, const platform::FileContents& contents,
                     std::vector<WrittenFile>& into);

// Builds the new history with the current disk's entry as ZAPOK.HSN (Backups.HistorySaved),
// through the failure dispatch, for CommitBbsUpdate to commit with the other files.
// REQUIRES: BbsRoot is set; the work files of FAREA.DAT and USERS.SUP are written and open in
// `update`; InsertAt, FirstNewArea, LastNewArea, CdAreaCount and VolumeTag are the disk's.
void PrepareHistoryEntry(DiskUpdate& update, std::int16_t conferences, std::int16_t areas_before,
                         std::int32_t users);

// Once the disk's index files are written: adds them to its entry in the history, a commit of
// the history alone. Nothing when none was written. REQUIRES: as CommitBbsUpdate.
void CommitIndexFilesToHistory(DiskUpdate& update);

// The last entry of the history that shows volume `volume` installed and not undone, with its
// areas where its records are now; nothing when there is none, and when the history cannot be
// read or understood.
std::optional<DiskEntry> InstalledEntryOfVolume(std::string_view volume);

// Commits the current disk's work files (those that Backups records) and puts them in place
// (BbsCommit), through the failure dispatch: a failure before the journal is flushed leaves the
// live files as they were, one after it leaves the journal for settling to finish the update.
// A work name that no longer leads to the file written, a live file changed by another program,
// or a file that may not be replaced ends the disk before the commit point (FailDisk) with the
// box that says so. REQUIRES: BbsRoot is set; the work files of Backups are open in `update`;
// HandlerMode and no own handler armed, so that a failure is retried or ends the run (the
// commit is not to be gone on from).
void CommitBbsUpdate(DiskUpdate& update);

// The rights of the file at `path` when a run as this user could not give a file that replaces
// it its owner and rights (platform::KeepableRights is None); nothing when it could, or no file
// is there. Failures go through the failure dispatch.
std::optional<platform::FileRights> UnkeepableRights(std::string_view path);

// Ends the disk before anything of it is changed (FailDisk, with the box of RightsRefusal) when
// one of the files at `paths` is one that a run as this user could not replace keeping its
// owner and rights. `consequence` is the box's last line (what is as it was).
void RefuseUnkeepableRights(DiskUpdate& update, const std::vector<std::string>& paths,
                            std::string_view consequence);

// The room that the work files of the current disk need in MWORK, at most: FAREA.DAT with
// `new_areas` records more, USERS.SUP with 2 bytes more per area for every user of USERS.DAT,
// the history with the disk's entry, and the journal. A disk whose MWORK has less room left ends
// before anything of its update is written (FailDisk), with a box that gives both figures;
// nothing where the drive cannot tell. Failures go through the failure dispatch.
// REQUIRES: BbsRoot is set; `area_bytes` is the length of FAREA.DAT as the update opened it.
void RefuseWithoutRoom(DiskUpdate& update, std::uint32_t area_bytes, int new_areas);

// Settles the files in BbsRoot\MWORK (SettleBbsFiles) through the failure dispatch: a retry
// settles again from what the failed try did. REQUIRES: BbsRoot is set; HandlerMode.
Settlement SettleAtStart();

// Holds the lock of the directory BbsRoot\MWORK for the rest of the run (no file: see
// platform::Drive::LockDirectory). False when another program (a second zapok) holds it; other
// failures go through the failure dispatch.
bool TakeBbsLock();
void ReleaseBbsLock();

}  // namespace recovery
