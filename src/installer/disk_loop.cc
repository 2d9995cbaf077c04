// The disk loop: InstallDisk for each CD, the refusal screens, the Y/n questions and the
// closing.
#include "installer/disk_loop.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bbsdata/area_insertion.h"
#include "bbsdata/user_supplement.h"
#include "bbsformat/file_area_record.h"
#include "bbsformat/mwork_names.h"
#include "bbsformat/user_record.h"
#include "cdrom/identify.h"
#include "filelists/index_files.h"
#include "filelists/list_conversion.h"
#include "installer/answers.h"
#include "installer/narration.h"
#include "installer/settings.h"
#include "platform/disk/dos_names.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/questions.h"
#include "screen/utilities.h"

namespace installer {

using namespace runtime;
using namespace bbsformat;
using namespace recovery;
using platform::UpperCase;

// Installs one disk after another: RunDisks alternates InstallDisk and AskAnotherDisk until one of
// them ends the run. InstallDisk identifies the CD, turns away what it cannot take, converts the
// lists, builds the new area and user files and commits them together before it offers the index
// files. The steps pass their results through shared runtime variables such as LastKey,
// StatusCode, AreaCount and Disks, so their order matters. EndDisk files the finished report of a
// begun disk, from which SummaryLine and NotInstalledLine make their text.
std::int16_t ConferenceCount = 0;
std::int16_t OldAreaCount = 0;
// 32 bits wide, so the user count does not go through SixteenBitCount and is not held to its limit
// of 32767.
std::int32_t UserCount = 0;

namespace {

using platform::Con;
using screen::ClearBand;
using screen::DrawShadowBox;
using screen::PrintCentered;

// The number of records of `length` bytes in the BBS file `name`, created empty when missing.
std::uint32_t CountBbsRecords(std::string_view name, std::uint32_t length,
                              platform::Sharing sharing) {
    // Opens the file just long enough to measure it. The division drops an incomplete last record:
    // 340 bytes at a length of 100 count as 3. `length` must not be 0.
    platform::RecordFile file;
    std::uint32_t bytes = 0;
    OpenRecords(MworkFile(name), length, sharing, file);
    FileLength(file, bytes);
    Perform([&] { return file.Close(); });
    return bytes / length;
}

// A count for a 16-bit variable; a larger one is refused as an overflow.
std::int16_t SixteenBitCount(std::string_view name, std::uint32_t count) {
    // 32767 is the largest count that passes; 32768 raises Overflow through Perform. The 0 is
    // returned only if Perform comes back.
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max())) {
        Perform([&] {
            return platform::Status::Error(Overflow, std::string(name) + " holds too many records");
        });
        return 0;
    }
    return static_cast<std::int16_t>(count);
}

void PrintYes(int row, int column) {
    Con().Locate(row, column);
    Con().ShowCursor(false);
    Con().Color(14, 0);
    Con().Print("YES");
}

// True when the index files were asked for.
bool AskIndexFiles(DiskUpdate& update) {
    for (;;) {
        DrawShadowBox(18, 17, 63, 19, 15, 9);
        PrintCentered(18, 15, 9, "Create File Area Index Files Now (Y/n):  ");
        const std::string answer =
            screen::AskYesNo(18, 60, "Y", LastKey, screen::Question::CreateIndexFiles);
        Con().Locate(18, 60);
        Con().Color(15, 0);
        Con().Print(" ");
        if (answer == "Y") {
            PrintYes(18, 60);
            filelists::CreateIndexFiles(update);
            return true;
        }
        if (answer == "N") return false;
    }
}

// The volume identified is one that the history shows installed: a box says so and asks
// whether to install it again (default No). Nothing to go on with the disk; otherwise why it
// is not installed, for its report.
std::optional<std::string> ConfirmVolumeAgain() {
    const std::optional<DiskEntry> installed = InstalledEntryOfVolume(VolumeTag);
    if (!installed) return std::nullopt;
    // The field stands on the last blank of the question, one blank after its colon.
    const std::string question = "Install this Disk Again (y/N):  ";
    const int field =
        (82 - static_cast<int>(question.size())) / 2 + static_cast<int>(question.size()) - 1;
    for (;;) {
        const screen::BoxFrame frame = screen::DrawLinesBox(
            9,
            {{14, "Night Owl Volume " + VolumeTag + " is Already Installed on this BBS!"},
             {15, "File Areas " + std::to_string(installed->first_new_area) + " to " +
                      std::to_string(installed->last_new_area) + ", Installed " +
                      installed->installed},
             {15, "Installing it Again Gives Every One of its Areas Twice."}},
            {15, question});
        const std::string answer =
            screen::AskYesNo(frame.bottom - 1, field, "N", LastKey, screen::Question::InstallAgain);
        ClearBand(frame.top, frame.bottom + 1);
        if (answer == "Y") return std::nullopt;
        if (answer == "N") {
            return "volume " + VolumeTag + " is installed already, as file areas " +
                   std::to_string(installed->first_new_area) + " to " +
                   std::to_string(installed->last_new_area) + "; not installed again";
        }
    }
}

// The disk's name for the lines of the summary and of standard error.
std::string DiskName(const DiskReport& report) {
    if (!report.volume.empty()) return "disk " + report.volume;
    // For a disk without a known volume the drive has to do: a cd_root of "E:\" gives "the disk in
    // E:".
    return "the disk in " + report.cd_root.substr(0, 2);
}

}  // namespace

// Each part brings its own separator and is left out when empty, so the result can be put straight
// behind a sentence. Cause "cannot write", detail "disk full" with code 61 and aftermath "nothing
// changed" give ": cannot write: disk full (error 61); nothing changed"; an empty note gives "".
std::string FailureText(const FailureNote& note) {
    std::string text;
    if (!note.cause.empty()) text += ": " + note.cause;
    if (!note.status.ok()) {
        text += ": ";
        if (!note.status.detail().empty()) text += note.status.detail() + " ";
        text += "(error " + std::to_string(note.status.code()) + ")";
    }
    if (!note.aftermath.empty()) text += "; " + note.aftermath;
    return text;
}

namespace {

// "its 3 areas are file areas 2 to 4", as FAREA.DAT received them.
std::string AreasText(const DiskReport& report) {
    // Both ends count: areas 2 to 4 are 4 - 2 + 1 = 3.
    const int count = report.last_area - report.first_area + 1;
    if (count == 1) return "its 1 area is file area " + std::to_string(report.first_area);
    return "its " + std::to_string(count) + " areas are file areas " +
           std::to_string(report.first_area) + " to " + std::to_string(report.last_area);
}

}  // namespace

void EndDisk(DiskUpdate& update, DiskResult result) {
    if (!Disks.in_progress) return;
    Disks.in_progress = false;
    const std::string lists_left = filelists::SettlePlacedLists(update, Disks.current.committed);
    if (!lists_left.empty()) {
        if (!result.why.aftermath.empty()) result.why.aftermath += "; ";
        result.why.aftermath += lists_left;
    }
    DiskReport report = Disks.current;
    // Areas that are in the BBS, with the disk's entry in the history, make the disk installed
    // even when the run ended at a failure after they were committed.
    report.installed = (result.installed || report.committed) && !Disks.gave_up;
    report.index_given_up = Disks.gave_up;
    report.cut_short = !result.installed && report.installed;
    if (!result.installed || !report.installed) report.failure = std::move(result.why);
    if (report.installed) ++Disks.installed;
    const std::string summary = SummaryLine(report);
    Disks.ended.push_back(std::move(report));
    NarrateLine(summary);
}

void NumberAreasAsTheyAreNow(std::vector<DiskReport>& disks) {
    for (std::size_t i = 0; i < disks.size(); ++i) {
        for (std::size_t j = i + 1; j < disks.size(); ++j) {
            const DiskReport& later = disks[j];
            if (!disks[i].committed || !later.committed || later.insert_at > disks[i].first_area) {
                continue;
            }
            const int moved = later.last_area - later.first_area + 1;
            disks[i].first_area = static_cast<std::int16_t>(disks[i].first_area + moved);
            disks[i].last_area = static_cast<std::int16_t>(disks[i].last_area + moved);
        }
    }
}

std::string SummaryLine(const DiskReport& report) {
    std::string line = "zapok: " + DiskName(report);
    if (report.committed) {
        line += " installed: " + AreasText(report) + ", lists in " + report.list_dir;
        if (!report.index_path.empty()) {
            line += ", index files in " + report.index_path;
        } else if (report.index_given_up) {
            line += ", index files not all made" + FailureText(report.failure);
        } else {
            line += ", no index files made";
        }
        if (report.cut_short) line += ": the run ended at a failure" + FailureText(report.failure);
        return line;
    }
    return line + " not installed" + FailureText(report.failure);
}

bool TellsOfAFailure(const DiskReport& report) { return report.cut_short || !report.installed; }

DiskOutcome InstallDisk(DiskUpdate& update) {
    screen::Answers().NewDisk();
    Con().Clear();
    Backups = BackupRecord{};
    update.Begin();
    screen::DrawTitleFrame();

    cdrom::IdentifyCdDisk();
    if (LastKey == screen::KeyEscape) return DiskOutcome::Close;
    BeginDisk();
    if (StatusCode != cdrom::FormatNotRecognised && StatusCode != cdrom::VolumeTooNew) {
        NarrateStep("CD identified", screen::Counted(CdAreaCount, "file area", "file areas"));
    }
    if (StatusCode == cdrom::FormatNotRecognised) {
        ShowFormatRefusal();
        EndDisk(update, {false, {"its format is not that of volumes 13 to 17", {}, ""}});
        return DiskOutcome::AskAnother;
    }
    if (StatusCode == cdrom::VolumeTooNew) {
        ShowVolumeRefusal();
        EndDisk(update, {false, {"only volumes 13 to 17 can be installed", {}, ""}});
        return DiskOutcome::AskAnother;
    }
    if (const std::optional<std::string> declined = ConfirmVolumeAgain()) {
        EndDisk(update, {false, {*declined, {}, ""}});
        return DiskOutcome::AskAnother;
    }

    const bool converted = filelists::ConvertFileLists(update);
    if (LastKey == screen::KeyEscape) {
        EndDisk(update, {false, {"Esc at the list drive question", {}, ""}});
        return DiskOutcome::Close;
    }
    if (!converted) {
        // The CD image is damaged: the disk ends, and another may follow.
        EndDisk(update, {false, Disks.failure});
        return DiskOutcome::AskAnother;
    }
    Disks.current.list_dir = ListDir;
    NarrateStep("lists converted",
                screen::Counted(CdAreaCount, "list", "lists") + " into " + ListDir);

    SetErrorMode(ContinueMode);
    PromptDefaultSettings();
    SetErrorMode(HandlerMode);
    NarrateStep("settings", "security level " + std::to_string(MinSecurity) + ", upload path " +
                                UploadPath + ", index files in " + IndexPath);

    // FAREA.DAT stays open and locked from its count to the commit, so that no other program
    // that takes locks changes it meanwhile; the insertion counts its areas from this length.
    const std::uint32_t area_bytes = update.LiveAreaBytes(bbsformat::FileAreaRecordLength);
    AreaCount =
        SixteenBitCount(bbsformat::FareaNames.live, area_bytes / bbsformat::FileAreaRecordLength);
    RefuseWithoutRoom(update, area_bytes, CdAreaCount);
    bbsdata::InsertFileAreas(update);
    NarrateStep("FAREA.DAT built", screen::Counted(CdAreaCount, "area", "areas") +
                                       " inserted at area " + std::to_string(InsertAt) + ", " +
                                       screen::Counted(AreaCount + CdAreaCount, "area", "areas") +
                                       " in all");

    ConferenceCount = 0;
    OldAreaCount = 0;
    UserCount = 0;
    ConferenceCount =
        SixteenBitCount(bbsformat::ConferencesName,
                        CountBbsRecords(bbsformat::ConferencesName, bbsformat::CountedRecordLength,
                                        platform::Sharing::DenyNone));
    OldAreaCount = AreaCount;
    UserCount = static_cast<std::int32_t>(CountBbsRecords(
        bbsformat::UsersCountName, bbsformat::CountedRecordLength, platform::Sharing::DenyNone));
    bbsdata::ExtendUserSupplement(update, ConferenceCount, OldAreaCount, InsertAt, CdAreaCount,
                                  UserCount);
    NarrateStep("USERS.SUP built", "the records of " + screen::Counted(UserCount, "user", "users") +
                                       " extended by " +
                                       screen::Counted(CdAreaCount, "area", "areas"));
    // Both new files are built, and the history's entry of the disk: they replace the live
    // ones together, or not at all.
    PrepareHistoryEntry(update, ConferenceCount, OldAreaCount, UserCount);
    CommitBbsUpdate(update);
    Disks.current.committed = true;
    NarrateStep("committed", "FAREA.DAT, USERS.SUP and the history in " + MworkDir());
    // The lists that the disk's lists replaced are not needed once its areas are in; one that
    // cannot be deleted now is tried again when the disk ends.
    filelists::SettlePlacedLists(update, true);
    Disks.current.insert_at = InsertAt;
    Disks.current.first_area = FirstNewArea;
    Disks.current.last_area = LastNewArea;

    ClearBand(17, 22);
    const bool index_files = AskIndexFiles(update);
    if (index_files && !Disks.gave_up) Disks.current.index_path = IndexPath;
    CommitIndexFilesToHistory(update);
    NarrateStep("index files", !index_files    ? "none made"
                               : Disks.gave_up ? "given up"
                                               : std::to_string(update.Notes.IndexFiles.size()) +
                                                     " made in " + IndexPath);
    ClearBand(12, 22);
    EndDisk(update, {true, Disks.failure});
    return DiskOutcome::AskAnother;
}

bool AskAnotherDisk() {
    // A CD changer in the drive of the disk just ended puts its next medium in on Y; with its
    // last one in the drive, No is the default.
    const char drive = CdRoot.empty() ? '\0' : CdRoot[0];
    const platform::Drive* changer = drive == '\0' ? nullptr : platform::Dos().DriveOf(drive);
    if (changer != nullptr && changer->MediaCount() < 2) changer = nullptr;
    const bool last = changer != nullptr && changer->MediumNumber() == changer->MediaCount();
    // Without a terminal the shelf answers: another while it holds one.
    if (screen::Answers().Unattended()) {
        const bool another = changer != nullptr && !last;
        screen::Answers().Give(screen::Question::AddAnother,
                               [another] { return std::string(another ? "Y" : "N"); });
    }
    for (;;) {
        DrawShadowBox(17, 17, 65, 19, 15, 9);
        PrintCentered(18, 15, 9,
                      last ? "Add another Night Owl CDROM Disk Now (y/N)  "
                           : "Add another Night Owl CDROM Disk Now (Y/n)  ");
        const std::string answer =
            screen::AskYesNo(18, 62, last ? "N" : "Y", LastKey, screen::Question::AddAnother);
        if (answer == "Y") {
            PrintYes(16, 65);
            if (changer != nullptr) platform::Dos().NextMedium(drive);
            return true;
        }
        if (answer == "N") return false;
    }
}

namespace {

// Gives each string a row of its own from `first_row` down, without wrapping, so the caller must
// keep the lines short enough for the box.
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
    screen::DrawRedBox(
        {{3, 9, 77, 13},
         {{.row = 10,
           .foreground = 14,
           .text = "This version of Night Owl CDROM Disk does not agree with Zapok's",
           .column = 5},
          {.row = 11,
           .foreground = 14,
           .text = "Format!  Only Night Owl's Volume's 13, 14 15, 16 & 17 can be process",
           .column = 5},
          {.row = 12, .foreground = 14, .text = "with this version of Zapok.", .column = 5}}});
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
    // The drive is selected before its directory is entered. With no LaunchDir the current place
    // is left as it is.
    if (!LaunchDir.empty()) {
        SelectDriveOf(LaunchDir);
        ChangeDir(LaunchDir);
    }
    Con().Color(7, 0);
    Con().Clear();
    for (int i = 0; i < 25; ++i) Con().PrintLine("");
    Con().Flush();
}

namespace {

// Why the current disk was given up at a question that the answers could not answer.
std::string given_up;

// The disk that GiveUpUnanswered abandoned ends: the BBS files put right as after a failure,
// not installed, with why; a disk given up before its CD was identified is begun too, as the
// disk in its drive.
void EndGivenUpDisk(DiskUpdate& update) {
    SetErrorMode(HandlerMode);
    Settlement settlement;
    RunQuietly([&] {
        settlement = RestoreBackups(update);
        update.Close();
        SelectDriveOf(LaunchDir);
        ChangeDir(LaunchDir);
    });
    if (!Disks.in_progress) {
        BeginDisk();
        Disks.current.volume.clear();
    }
    EndDisk(update, {false, {given_up, {}, Aftermath(settlement)}});
}

}  // namespace

void GiveUpUnanswered(screen::Question question) {
    const screen::AnswerBook& book = screen::Answers();
    const std::string name(screen::QuestionName(question));
    given_up = "the answer " + name + " = " + book.Typed(question) + " was refused";
    // The failure that refused it says why, the file by its path, with its number; an answer
    // that a step refused by a check of its own has only its box's words.
    const platform::Status& failure = runtime::LastFailure();
    if (runtime::FailuresMet() > FailuresWhenTyped(question) && !failure.ok()) {
        given_up += ": " + failure.detail() + " (error " + std::to_string(failure.code()) + ")";
    } else if (const std::string refusal = book.RefusalOf(question); !refusal.empty()) {
        given_up += ": " + refusal;
    }
    if (book.Typed(question).empty()) given_up = "nothing answers " + name;
    EndTheDisk();
}

void RunDisks(DiskUpdate& update) {
    for (;;) {
        DiskOutcome outcome = DiskOutcome::AskAnother;
        if (RunDiskSteps([&] { outcome = InstallDisk(update); })) EndGivenUpDisk(update);
        if (outcome != DiskOutcome::AskAnother || !AskAnotherDisk()) return;
    }
}

}  // namespace installer
