// The file list step: the drive prompt, the list directory and the conversion loop, all under
// the step's own failure handler, which shows the failure and returns to the drive prompt.
#include "filelists/list_conversion.h"

#include <optional>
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
#include "runtime/file_search.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/progress.h"
#include "screen/questions.h"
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

// Makes StartDir's drive current and StartDir its current directory.
void ReturnToStartDir() {
    runtime::SelectDriveOf(StartDir);
    runtime::ChangeDir(StartDir);
}

// The question of the drive prompt.
void DrawListDrivePrompt() {
    platform::Console& con = platform::Con();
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
}

// The drive prompt, until the operator gives a hard-disk letter or leaves with Esc (nothing).
std::optional<char> AskListDrive() {
    return screen::AskDriveLetter(DrawListDrivePrompt, 14, 62, LastKey, ReturnToStartDir);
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
    if (const std::optional<std::string> standing = runtime::WhatStandsInTheWay(ListDir)) {
        return {*standing, "Remove it or Choose Another Drive: Zapok Updated Nothing."};
    }
    return {};
}

// Creates ListDir, or reports that it exists; the report stays up while the lists convert.
// False, after a box that says why and a key, when something other than a read-only drive
// stands in the way of making it.
bool PrepareListDir() {
    bool exists = false;
    runtime::DirExists(ListDir, exists);
    if (!exists) {
        if (const std::vector<std::string> why = WhyListDirCannotBeMade(); !why.empty()) {
            screen::ShowRedBox(why);
            ReturnToStartDir();
            return false;
        }
        runtime::MakeDir(ListDir);
        return true;
    }
    const int after_name = 14 + static_cast<int>(ListDir.size());
    screen::DrawRedBox({{12, 9, 70, 11},
                        {{.row = 10, .foreground = 14, .text = ListDir, .column = 14},
                         {.row = 10,
                          .foreground = 15,
                          .text = " already exists, copying over old file lists!",
                          .column = after_name}}});
    return true;
}

// A disk that is not ready has no message of its own here.
const screen::FailureBoxOverride ListFailureBoxes[] = {{platform::DiskNotReady, std::nullopt}};

}  // namespace

void ConvertFileLists(recovery::DiskUpdate& update) {
    platform::Console& con = platform::Con();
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
        return runtime::Outcome::Restart;
    };

    runtime::RunWithOwnHandler(
        [&] {
            if (!started) {
                started = true;
                runtime::SelectDriveOf(StartDir);
            }
            for (;;) {
                const std::optional<char> letter = AskListDrive();
                if (!letter) return;
                ListDir = std::string(1, *letter) + ":\\NOP" + VolumeTag;
                update.Notes.Lists.clear();
                ClearBand(11, 16);
                con.ShowCursor(false);
                if (PrepareListDir()) break;
                ClearBand(8, 16);
            }

            std::vector<std::string> list_paths;
            for (int n = 1; n <= CdAreaCount; ++n) list_paths.push_back(ListPath(n));
            recovery::RefuseUnkeepableRights(update, list_paths, "Zapok Updated Nothing.");

            runtime::SelectDriveOf(CdRoot);
            runtime::ChangeDir(CdRoot);
            runtime::ChangeDir("NIGHT\\TEXT");

            screen::DrawProgressScreen(14,
                                       "Now Converting File Lists to Holvan Binary Style Lists");

            for (int n = 1; n <= CdAreaCount; ++n) {
                const std::string number = std::to_string(n);
                const std::string list_path = ListPath(n);
                screen::ShowCountProgress(17, n);
                runtime::OpenInput("DIR" + number, input);
                runtime::OpenOutput(list_path, output);
                runtime::Perform([&] { return ConvertListFile(input, output); });
                input.Close();
                if (runtime::CloseOutput(output)) {
                    recovery::NoteWrittenFile(list_path, output.Written(), update.Notes.Lists);
                }
            }

            runtime::ChangeDir(CdRoot);
            runtime::SelectDriveOf(StartDir);
            ClearBand(8, 22);
        },
        handler);
}

}  // namespace filelists
