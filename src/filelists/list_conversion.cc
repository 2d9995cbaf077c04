// The file list step: the drive prompt, the list directory and the conversion loop, all under
// the step's own failure handler, which shows the failure and returns to the drive prompt.
#include "filelists/list_conversion.h"

#include <string>
#include <vector>

#include "bbsformat/paths.h"
#include "filelists/binary_list.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/utilities.h"

namespace filelists {

namespace {

using runtime::CdAreaCount;
using runtime::CdRoot;
using runtime::LastKey;
using runtime::ListDir;
using runtime::StartDir;
using runtime::VolumeTag;
using screen::ClearBand;
using screen::DrawShadowBox;
using screen::PrintCentered;

constexpr std::string_view Track(
    "                                                            ");  // 60 blanks

// Makes StartDir's drive current and StartDir its current directory.
void ReturnToStartDir() {
    runtime::SelectDriveOf(StartDir);
    runtime::ChangeDir(StartDir);
}

// The drive prompt, until the operator gives a hard-disk letter (true, `answer` holds it in
// upper case) or leaves with Esc (false).
bool AskListDrive(std::string& answer) {
    platform::Console& con = platform::Con();
    for (;;) {
        DrawShadowBox(8, 11, 72, 15, 15, 9);
        con.Locate(12, 10);
        con.Color(15, 9);
        con.Print("Zapok will now create ");
        con.Color(14, 9);
        con.Print("NOP" + VolumeTag);
        con.Color(15, 9);
        con.Print(" directory so it can convert and");
        con.Locate(13, 10);
        con.Print("send your new File Area's File Lists to your Hard Drive.");
        con.Locate(14, 10);
        con.ShowCursor(false);
        con.Print("Enter the Drive Letter to create this directory on:");
        con.Locate(14, 67);
        con.Print(" ");
        screen::EditAnswer(answer, 14, 62, 62, LastKey, screen::AnswerEnd::EnterOrEscape);
        if (LastKey == screen::KeyEscape) return false;

        if (answer.empty()) continue;
        answer = platform::UpperCase(answer);
        const char letter = answer[0];
        if (letter == 'A' || letter == 'B') {
            screen::DrawFailureBox(screen::FloppyRefusal);
            ReturnToStartDir();
            screen::AwaitKeyAndClear();
            answer.clear();
            continue;
        }
        if (letter >= 'C' && letter <= 'Z') return true;
        answer.clear();
    }
}

// The converted list of area `n` in ListDir.
std::string ListPath(int n) { return bbsformat::ListFilePath(ListDir, n, VolumeTag); }

// Why ListDir cannot be made although its drive may be written: the two lines of a box; none
// when nothing stands in the way. A drive that cannot be written is MakeDir's to report.
std::vector<std::string> WhyListDirCannotBeMade() {
    if (!platform::IsDosName("NOP" + VolumeTag)) {
        return {ListDir + " is Not a Valid DOS Name!",
                "The CD's Volume Tag Holds Characters DOS Refuses in a Name."};
    }
    platform::FileIdentity identity;
    if (!platform::Dos().Identify(ListDir, identity).ok()) return {};
    const std::string drive = ListDir.substr(0, 1);
    if (identity.kind == platform::FileIdentity::File) {
        return {ListDir + " is a File, Not a Directory!",
                "Remove it or Choose Another Drive: Zapok Updated Nothing."};
    }
    if (identity.kind == platform::FileIdentity::Other) {
        return {ListDir + (identity.link ? " is a Link Out of Drive " + drive + "!"
                                         : " is a Special File, Not a Directory!"),
                "Remove it or Choose Another Drive: Zapok Updated Nothing."};
    }
    return {};
}

// Creates ListDir, or reports that it exists; the report stays up while the lists convert.
// False, after a box that says why and a key, when something other than a read-only drive
// stands in the way of making it.
bool PrepareListDir() {
    platform::Console& con = platform::Con();
    bool exists = false;
    runtime::DirExists(ListDir, exists);
    if (!exists) {
        if (const std::vector<std::string> why = WhyListDirCannotBeMade(); !why.empty()) {
            recovery::ShowRedBox(why);
            ReturnToStartDir();
            return false;
        }
        runtime::MakeDir(ListDir);
        return true;
    }
    DrawShadowBox(12, 9, 70, 11, 15, 4);
    con.Locate(10, 14);
    con.ShowCursor(false);
    con.Color(14, 4);
    con.Print(ListDir);
    con.Color(15, 4);
    con.Print(" already exists, copying over old file lists!");
    return true;
}

// A disk that is not ready has no message of its own here.
const screen::FailureBoxOverride ListFailureBoxes[] = {{platform::DiskNotReady, std::nullopt}};

}  // namespace

void ConvertFileLists() {
    platform::Console& con = platform::Con();
    std::string answer;
    platform::TextReader input;
    platform::TextWriter output;
    bool started = false;

    const runtime::Handler handler = [&](int code) {
        con.ShowCursor(false);
        screen::DrawFailureBox(screen::FailureBoxOf(code, ListFailureBoxes));
        input.Close();
        // The list being written is given up: its name keeps what it held.
        output.Discard();
        ReturnToStartDir();
        screen::AwaitKeyAndClear();
        // The conversion box and the report of an existing directory go too: the drive
        // question is asked again on the bare work area.
        ClearBand(8, 16);
        answer.clear();
        return runtime::Outcome::Restart;
    };

    runtime::RunWithOwnHandler(
        [&] {
            if (!started) {
                started = true;
                runtime::SelectDriveOf(StartDir);
            }
            for (;;) {
                if (!AskListDrive(answer)) return;
                ListDir = answer + ":\\NOP" + VolumeTag;
                recovery::Notes.Lists.clear();
                ClearBand(11, 16);
                con.ShowCursor(false);
                if (PrepareListDir()) break;
                ClearBand(8, 16);
                answer.clear();
            }

            std::vector<std::string> list_paths;
            for (int n = 1; n <= CdAreaCount; ++n) list_paths.push_back(ListPath(n));
            recovery::RefuseUnkeepableRights(list_paths, "Zapok Updated Nothing.");

            runtime::SelectDriveOf(CdRoot);
            runtime::ChangeDir(CdRoot);
            runtime::ChangeDir("NIGHT\\TEXT");

            DrawShadowBox(10, 14, 72, 18, 15, 9);
            PrintCentered(15, 14, 9, "Now Converting File Lists to Holvan Binary Style Lists");
            con.Locate(17, 11);
            con.Color(0, 7);
            con.Print(Track);

            for (int n = 1; n <= CdAreaCount; ++n) {
                const std::string number = std::to_string(n);
                const std::string list_path = ListPath(n);
                ShowCountProgress(17, n);
                runtime::OpenInput("DIR" + number, input);
                runtime::OpenOutput(list_path, output);
                runtime::Perform([&] { return ConvertListFile(input, output); });
                input.Close();
                if (runtime::CloseOutput(output)) {
                    recovery::NoteWrittenFile(list_path, output.Written(), recovery::Notes.Lists);
                }
            }

            runtime::ChangeDir(CdRoot);
            runtime::SelectDriveOf(StartDir);
            ClearBand(8, 22);
        },
        handler);
}

void ShowCountProgress(int row, int n) {
    if (n < 1 || n > 60) return;
    platform::Console& con = platform::Con();
    const std::string text = " " + std::to_string(n * 100 / 60) + "%";

    con.Locate(row, 11);
    con.Color(0, 4);
    con.Print(Track.substr(0, static_cast<std::size_t>(n)));
    if (n < 30) {
        con.Locate(row, 39);
        con.Color(0, 7);
        con.Print(text);
    } else if (n <= 31) {
        // The bar has reached the text: the characters it lies under turn white on red, the
        // rest stays black on grey. The "%" keeps its earlier look.
        const std::size_t red = static_cast<std::size_t>(n) - 29;
        con.Locate(row, 39);
        con.Color(15, 4);
        con.Print(screen::TrimTrailing(text.substr(0, red)));
        con.Locate(row, 39 + static_cast<int>(red));
        con.Color(0, 7);
        con.Print(text.substr(red, 3 - red));
    } else {
        PrintCentered(row, 15, 4, text);
    }
}

}  // namespace filelists
