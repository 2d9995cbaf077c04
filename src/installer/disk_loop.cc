// The disk loop: InstallDisk for each CD, the refusal screens, the Y/n questions and the
// closing.
#include "installer/disk_loop.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bbsdata/area_insertion.h"
#include "bbsdata/file_area.h"
#include "bbsdata/user_supplement.h"
#include "cdrom/identify.h"
#include "filelists/index_files.h"
#include "filelists/list_conversion.h"
#include "installer/settings.h"
#include "platform/dos_names.h"
#include "platform/machine.h"
#include "recovery/disk_update.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/primitives.h"

namespace installer {

using namespace runtime;
using namespace recovery;
using platform::UpperCase;

std::int16_t ConferenceCount = 0;
std::int16_t OldAreaCount = 0;
std::int32_t UserCount = 0;

namespace {

using platform::Con;
using screen::ClearBand;
using screen::DrawShadowBox;
using screen::PrintCentered;

std::string Answer;

// The one-character answer field of a Y/n question, run until it is left with Enter; the
// answer comes back upper-cased, an empty one as "Y".
std::string AskYesNo(int row, int column) {
    Answer.clear();
    screen::EditAnswer(Answer, row, column, column, LastKey);
    if (Answer.empty()) Answer = "Y";
    Answer = UpperCase(Answer);
    return Answer;
}

// The number of records of `length` bytes in the BBS file `name`, created empty when missing.
std::uint32_t CountBbsRecords(std::string_view name, std::uint32_t length,
                              platform::Sharing sharing) {
    platform::RecordFile file;
    std::uint32_t bytes = 0;
    OpenRecords(MworkFile(name), length, sharing, file);
    FileLength(file, bytes);
    Perform([&] { return file.Close(); });
    return bytes / length;
}

// A count for a 16-bit variable; a larger one is refused as an overflow.
std::int16_t SixteenBitCount(std::string_view name, std::uint32_t count) {
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max())) {
        Perform([&] {
            return platform::Status::Error(Overflow, std::string(name) + " holds too many records");
        });
        return 0;
    }
    return static_cast<std::int16_t>(count);
}

void PrintYes(int row, int column) {
    Answer = "Yes";
    Con().Locate(row, column);
    Con().ShowCursor(false);
    Con().Color(14, 0);
    Con().Print(UpperCase(Answer));
}

void AskIndexFiles() {
    for (;;) {
        DrawShadowBox(18, 17, 63, 19, 15, 9);
        PrintCentered(18, 15, 9, "Create File Area Index Files Now (Y/n):  ");
        const std::string answer = AskYesNo(18, 60);
        Con().Locate(18, 60);
        Con().Color(15, 0);
        Con().Print(" ");
        if (answer == "Y") {
            PrintYes(18, 60);
            filelists::CreateIndexFiles();
            return;
        }
        if (answer == "N") return;
    }
}

// The volume identified is one that the history shows installed: a box says so and asks
// whether to install it again (default No). True to go on with the disk.
bool ConfirmVolumeAgain() {
    const std::optional<DiskEntry> installed = InstalledEntryOfVolume(VolumeTag);
    if (!installed) return true;
    for (;;) {
        DrawShadowBox(5, 15, 76, 21, 15, 9);
        PrintCentered(16, 14, 9,
                      "Night Owl Volume " + VolumeTag + " is Already Installed on this BBS!");
        PrintCentered(17, 15, 9,
                      "File Areas " + std::to_string(installed->first_new_area) + " to " +
                          std::to_string(installed->last_new_area) + ", Installed " +
                          installed->installed);
        PrintCentered(18, 15, 9, "Installing it Again Gives Every One of its Areas Twice.");
        PrintCentered(20, 15, 9, "Install this Disk Again (y/N):  ");
        Answer.clear();
        screen::EditAnswer(Answer, 20, 55, 55, LastKey);
        const std::string answer = UpperCase(Answer);
        if (answer == "Y") {
            ClearBand(15, 22);
            return true;
        }
        if (answer.empty() || answer == "N") {
            ClearBand(15, 22);
            return false;
        }
    }
}

}  // namespace

DiskOutcome InstallDisk() {
    Con().Clear();
    Backups = BackupRecord{};
    Notes = DiskNotes{};
    CloseUpdateFiles();
    screen::DrawTitleFrame();

    cdrom::IdentifyCdDisk();
    if (LastKey == screen::KeyEscape) return DiskOutcome::Close;
    BeginDisk();
    if (StatusCode == cdrom::FormatNotRecognised) {
        ShowFormatRefusal();
        return DiskOutcome::AskAnother;
    }
    if (StatusCode == cdrom::VolumeTooNew) {
        ShowVolumeRefusal();
        return DiskOutcome::AskAnother;
    }
    if (!ConfirmVolumeAgain()) return DiskOutcome::AskAnother;

    filelists::ConvertFileLists();
    if (LastKey == screen::KeyEscape) return DiskOutcome::Close;

    SetErrorMode(ContinueMode);
    PromptDefaultSettings();
    SetErrorMode(HandlerMode);

    // FAREA.DAT stays open and locked from its count to the commit, so that no other program
    // that takes locks changes it meanwhile.
    std::uint32_t area_bytes = 0;
    FileLength(LiveAreaFile(bbsdata::FileAreaRecordLength), area_bytes);
    AreaCount = SixteenBitCount("FAREA.DAT", area_bytes / bbsdata::FileAreaRecordLength);
    bbsdata::InsertFileAreas();

    ConferenceCount = 0;
    OldAreaCount = 0;
    UserCount = 0;
    ConferenceCount = SixteenBitCount(
        "MCONF.DAT", CountBbsRecords("MCONF.DAT", 256, platform::Sharing::DenyNone));
    OldAreaCount = AreaCount;
    UserCount =
        static_cast<std::int32_t>(CountBbsRecords("USERS.DAT", 256, platform::Sharing::DenyNone));
    bbsdata::ExtendUserSupplement(ConferenceCount, OldAreaCount, InsertAt, CdAreaCount, UserCount);
    // Both new files are built, and the history's entry of the disk: they replace the live
    // ones together, or not at all.
    PrepareHistoryEntry(ConferenceCount, OldAreaCount, UserCount);
    CommitBbsUpdate();

    ClearBand(17, 22);
    AskIndexFiles();
    CommitIndexFilesToHistory();
    ClearBand(12, 22);
    FinishDisk();
    return DiskOutcome::AskAnother;
}

bool AskAnotherDisk() {
    for (;;) {
        DrawShadowBox(17, 17, 65, 19, 15, 9);
        PrintCentered(18, 15, 9, "Add another Night Owl CDROM Disk Now (Y/n)  ");
        const std::string answer = AskYesNo(18, 62);
        if (answer == "Y") {
            PrintYes(16, 65);
            return true;
        }
        if (answer == "N") return false;
    }
}

namespace {

void PrintLines(int column, int first_row, int foreground, int background,
                std::initializer_list<std::string_view> lines) {
    int row = first_row;
    for (std::string_view line : lines) {
        Con().Locate(row++, column);
        Con().ShowCursor(false);
        Con().Color(foreground, background);
        Con().Print(line);
    }
}

}  // namespace

void ShowFormatRefusal() {
    DrawShadowBox(3, 9, 77, 13, 15, 4);
    PrintLines(5, 10, 14, 4,
               {"This version of Night Owl CDROM Disk does not agree with Zapok's",
                "Format!  Only Night Owl's Volume's 13, 14 15, 16 & 17 can be process",
                "with this version of Zapok."});
    Con().WaitKey();
    ClearBand(4, 14);
}

void ShowVolumeRefusal() {
    DrawShadowBox(3, 4, 77, 21, 15, 9);
    PrintLines(7, 6, 11, 9,
               {"This version of Zapok will only process Night Owl CDROM Disks",
                "Volume's 13, 14 15, 16 & 17."});
    PrintCentered(20, 15, 9, "Hit Any Key to Continue!");
    Con().WaitKey();
    ClearBand(4, 22);
}

void CloseDown() {
    if (!LaunchDir.empty()) {
        SelectDriveOf(LaunchDir);
        ChangeDir(LaunchDir);
    }
    Con().Color(7, 0);
    Con().Clear();
    for (int i = 0; i < 25; ++i) Con().PrintLine("");
    Con().Flush();
}

void RunDisks() {
    while (InstallDisk() == DiskOutcome::AskAnother && AskAnotherDisk()) {
    }
}

}  // namespace installer
