// The CD-ROM drive prompt and the identification of the disk in it.
#include "cdrom/identify.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/disk/dos_names.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/questions.h"

namespace cdrom {

namespace {

using runtime::CdAreaCount;
using runtime::CdRoot;
using runtime::LastKey;
using runtime::StartDir;
using runtime::StatusCode;
using runtime::VolumeTag;

constexpr int NewestVolume = 17;
// Area directories on the disk are named by three digits (001A ... 999A).
constexpr int MostAreas = 999;

using platform::UpperCase;

// A disk without NIGHT\TEXT is not a Night Owl disk; a disk that is not ready and a refused
// write have no message of their own here. A damaged image is named: another drive may be
// given.
const screen::FailureBoxOverride IdentifyFailureBoxes[] = {
    {platform::PathNotFound, screen::FailureBox{25, 56, "Not a Night Owl CDROM Disk!"}},
    {platform::DiskMediaError, screen::FailureBox{25, 56, "The CD Image is Damaged!"}},
    {platform::DiskNotReady, std::nullopt},
    {platform::PathFileAccessError, std::nullopt},
};

// The question of the drive prompt.
void DrawCdDrivePrompt() {
    platform::Console& con = platform::Con();
    screen::DrawShadowBox(17, 12, 63, 14, 15, 9);
    con.ShowCursor(false);
    con.Color(15, 9);
    con.Locate(13, 19);
    con.Print("Enter Drive letter of CD-ROM to install:");
    con.Locate(13, 60);
    con.Print(" ");
}

// The volume tag of the area list's first line: the three characters that begin 12 positions
// after the start of "Night Owl's" (positions 12 to 14 when it is missing), in upper case.
std::string VolumeTagOf(std::string_view header_line) {
    const std::size_t found = header_line.find("Night Owl's");
    const std::size_t start = (found == std::string_view::npos ? 0 : found + 1) + 11;
    if (start >= header_line.size()) return "";
    return UpperCase(header_line.substr(start, 3));
}

// The number with which characters 2 and 3 of the tag begin, blanks before it skipped;
// 0 when they do not begin with a digit.
int VolumeNumberOf(std::string_view tag) {
    std::string_view digits = tag.size() > 1 ? tag.substr(1, 2) : std::string_view();
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Shows the message of failure `code`, puts the drive and directory of StartDir back and has
// the prompt asked again.
// A drive that is not ready shows why below its number, in a box as wide as that takes: why an
// image was refused, say.
runtime::Outcome TreatFailure(int code, platform::TextReader& area_list) {
    platform::Con().ShowCursor(false);
    const std::string detail = runtime::FailureBeingHandled().detail();
    area_list.Close();
    if (code != platform::DiskNotReady || detail.empty()) {
        screen::DrawFailureBox(screen::FailureBoxOf(code, IdentifyFailureBoxes));
        runtime::SelectDriveOf(StartDir);
        runtime::ChangeDir(StartDir);
        screen::AwaitKeyAndClear();
    } else {
        const std::vector<std::string> lines =
            screen::FailureLines(code, detail, IdentifyFailureBoxes);
        runtime::SelectDriveOf(StartDir);
        runtime::ChangeDir(StartDir);
        screen::ShowRedBox(lines);
    }
    StatusCode = 0;
    return runtime::Outcome::Restart;
}

}  // namespace

std::string ChangerMediumText() {
    const platform::Drive* drive = CdRoot.empty() ? nullptr : platform::Dos().DriveOf(CdRoot[0]);
    if (drive == nullptr || drive->MediaCount() < 2) return "";
    std::string text = "  Disk " + std::to_string(drive->MediumNumber()) + " of " +
                       std::to_string(drive->MediaCount()) + ": ";
    // The box's last column of text is 76; the drive's line begins at column 5.
    const std::size_t room = 72 - (28 + CdRoot.size() + text.size());
    std::string name = drive->MediumName().substr(0, room);
    for (char& c : name) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return text + name;
}

void IdentifyCdDisk() {
    platform::TextReader area_list;
    auto steps = [&] {
        const std::optional<char> letter = screen::AskDriveLetter(
            DrawCdDrivePrompt, 13, 60, LastKey, {}, screen::Question::CdDrive);
        if (!letter) return;

        CdRoot = std::string(1, *letter) + ":\\";
        screen::ClearBand(12, 15);
        screen::DrawShadowBox(24, 12, 58, 14, 15, 9);
        screen::PrintCentered(13, 15, 9, "Looking for CDROM on Drive " + CdRoot);
        platform::Con().ShowCursor(false);

        StartDir = runtime::CurrentDir();
        runtime::SelectDriveOf(CdRoot);
        runtime::ChangeDir(CdRoot);
        runtime::ChangeDir("NIGHT\\TEXT");

        platform::Console& con = platform::Con();
        screen::DrawShadowBox(3, 4, 77, 6, 15, 9);
        con.ShowCursor(false);
        con.Locate(5, 5);
        con.Color(15, 9);
        con.Print("Installing CDROM from Drive ");
        con.Color(14, 9);
        con.Print(CdRoot);
        con.Print(ChangerMediumText());

        std::string line;
        runtime::OpenInput("DIR0", area_list);
        runtime::ReadLine(area_list, line);
        VolumeTag = VolumeTagOf(line);
        const int volume = VolumeNumberOf(VolumeTag);

        if (volume == 0) {
            StatusCode = FormatNotRecognised;
        } else if (volume > NewestVolume) {
            StatusCode = VolumeTooNew;
        } else {
            int areas = 0;
            while (!area_list.AtEnd() && areas <= MostAreas) {
                runtime::ReadLine(area_list, line);
                ++areas;
            }
            if (areas > MostAreas) {
                StatusCode = FormatNotRecognised;
            } else {
                CdAreaCount = static_cast<std::int16_t>(areas);
            }
        }
        runtime::ChangeDir(CdRoot);
        runtime::SelectDriveOf(StartDir);

        area_list.Close();
        screen::ClearBand(12, 15);
    };
    runtime::RunWithOwnHandler(steps, [&](int code) { return TreatFailure(code, area_list); });
}

}  // namespace cdrom
