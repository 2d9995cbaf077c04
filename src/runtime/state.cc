// Storage of the installer state.
#include "runtime/state.h"

namespace runtime {

// Holds the globals that the installer's routines share, and the steps that keep the disk tally.
// BeginDisk counts a disk and copies VolumeTag and CdRoot into a fresh report, so both must be set
// before it; DiskStepFailed and NoteFailure then mark that disk.
std::string BbsRoot;
std::string LaunchDir;
std::string CdRoot;
std::string StartDir;
std::string VolumeTag;
std::int16_t CdAreaCount = 0;
std::string ListDir;
std::string WorkName;
std::int16_t LastKey = 0;
int StatusCode = 0;
ErrorModes ErrorMode = HandlerMode;
std::int16_t MinSecurity = 0;
std::string UploadPath;
std::string IndexPath;
std::int16_t AreaCount = 0;
std::int16_t InsertAt = 0;
std::int16_t FirstNewArea = 0;
std::int16_t LastNewArea = 0;
BackupRecord Backups;
DiskTally Disks;

// Repeats the initial values above, so a variable added there needs its line here too.
void ResetInstallerState() {
    BbsRoot.clear();
    LaunchDir.clear();
    CdRoot.clear();
    StartDir.clear();
    VolumeTag.clear();
    CdAreaCount = 0;
    ListDir.clear();
    WorkName.clear();
    LastKey = 0;
    StatusCode = 0;
    ErrorMode = HandlerMode;
    MinSecurity = 0;
    UploadPath.clear();
    IndexPath.clear();
    AreaCount = 0;
    InsertAt = 0;
    FirstNewArea = 0;
    LastNewArea = 0;
    Backups = BackupRecord{};
    Disks = DiskTally{};
}

std::string MworkDir() { return BbsRoot + "\\MWORK"; }

std::string MworkFile(std::string_view name) { return MworkDir() + "\\" + std::string(name); }

void BeginDisk() {
    ++Disks.begun;
    Disks.gave_up = false;
    Disks.in_progress = true;
    // Discards the previous report, which must have joined `ended` by now.
    Disks.current = DiskReport{};
    Disks.current.volume = VolumeTag;
    Disks.current.cd_root = CdRoot;
    Disks.failure = FailureNote{};
}

void DiskStepFailed() { Disks.gave_up = true; }

void NoteFailure(FailureNote note) { Disks.failure = std::move(note); }

// With 2 begun and 1 installed this is false.
bool EveryDiskInstalled() { return Disks.installed == Disks.begun; }

}  // namespace runtime
