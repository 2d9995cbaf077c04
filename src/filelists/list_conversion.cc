// The file list step: the drive prompt, the list directory and the conversion loop, all under
// the step's own failure handler, which shows the failure and returns to the drive prompt.
#include "filelists/list_conversion.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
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
    return screen::AskDriveLetter(DrawListDrivePrompt, 14, 62, LastKey, ReturnToStartDir,
                                  screen::Question::ListDrive);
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
        return {*standing, "Remove it or Choose Another Drive: Zapok Changed Nothing."};
    }
    return {};
}

bool Made(const recovery::DiskUpdate& update, std::string_view dir) {
    return std::find(update.MadeListDirectories.begin(), update.MadeListDirectories.end(), dir) !=
           update.MadeListDirectories.end();
}

// Creates ListDir, or reports that it exists; the report stays up while the lists convert.
// False, after a box that says why and a key, when something other than a read-only drive
// stands in the way of making it. A directory that the disk makes is noted in `update`.
bool PrepareListDir(recovery::DiskUpdate& update) {
    bool exists = false;
    runtime::DirExists(ListDir, exists);
    if (!exists) {
        if (const std::vector<std::string> why = WhyListDirCannotBeMade(); !why.empty()) {
            screen::ShowRedBox(why);
            ReturnToStartDir();
            return false;
        }
        if (runtime::MakeDir(ListDir)) {
            update.MadeListDirectories.push_back(ListDir);
            update.Notes.ListDirectory = ListDir;
        }
        return true;
    }
    // Made by this disk before its conversion was begun again.
    if (Made(update, ListDir)) update.Notes.ListDirectory = ListDir;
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

bool Placed(const recovery::DiskUpdate& update, std::string_view path) {
    return std::any_of(update.PlacedLists.begin(), update.PlacedLists.end(),
                       [&](const recovery::PlacedList& list) { return list.path == path; });
}

// Before the list at `path` is put in place: the list it replaces, when there is one, is kept
// at its KeptListPath by a second name (or, where the file system has no hard links, by
// renaming it there), until the disk's areas are committed. A list that the disk has put in
// place already is its own and is not kept again. A file at the kept name is the list as it
// was before a run that ended without settling its lists (a kill), maybe the only copy of it
// (a rename): it stays the one kept.
void KeepReplacedList(recovery::DiskUpdate& update, const std::string& path) {
    if (Placed(update, path)) return;
    const auto kind_of = [](const std::string& name) {
        platform::FileIdentity identity;
        runtime::Perform([&] { return platform::Dos().Identify(name, identity); });
        return identity.kind;
    };
    recovery::PlacedList placed{path, bbsformat::KeptListPath(path)};
    if (kind_of(placed.kept) != platform::FileIdentity::File) {
        if (kind_of(path) == platform::FileIdentity::File) {
            runtime::Perform([&] {
                platform::Status status = platform::Dos().Link(path, placed.kept);
                if (status.code() != platform::IllegalFunctionCall) return status;
                return platform::Dos().Rename(path, placed.kept);
            });
        } else {
            placed.kept.clear();
        }
    }
    update.PlacedLists.push_back(std::move(placed));
}

}  // namespace

bool ConvertFileLists(recovery::DiskUpdate& update) {
    platform::Console& con = platform::Con();
    platform::TextReader input;
    platform::TextWriter output;
    bool started = false;
    bool damaged = false;
    // What of the CD the conversion reads: its directory of lists, then each list.
    std::string reading;

    const runtime::Handler handler = [&](int code) {
        con.ShowCursor(false);
        if (code == platform::DiskMediaError) {
            // A damaged image stays damaged: the disk cannot be installed.
            input.Close();
            output.Discard();
            const platform::Status& failure = runtime::FailureBeingHandled();
            runtime::NoteFailure({"the CD image is damaged at " + reading, failure, ""});
            ReturnToStartDir();
            ClearBand(8, 22);
            screen::ShowDamagedImageBox(reading, failure.detail(),
                                        {"No Retry can Mend it: this Disk is NOT Installed."});
            damaged = true;
            return runtime::Outcome::Leave;
        }
        // A drive that is not ready says why below its number where it knows (why an image
        // was refused), in a box as wide as that takes.
        const std::string detail = runtime::FailureBeingHandled().detail();
        const bool why = code == platform::DiskNotReady && !detail.empty();
        if (!why) screen::DrawFailureBox(screen::FailureBoxOf(code, ListFailureBoxes));
        input.Close();
        // The list being written is given up: its name keeps what it held.
        output.Discard();
        ReturnToStartDir();
        if (why) {
            screen::ShowRedBox(screen::FailureLines(code, detail, ListFailureBoxes));
        } else {
            screen::AwaitKeyAndClear();
        }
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
                update.Notes.ListDirectory.clear();
                ClearBand(11, 16);
                con.ShowCursor(false);
                if (PrepareListDir(update)) break;
                ClearBand(8, 16);
            }

            std::vector<std::string> list_paths;
            for (int n = 1; n <= CdAreaCount; ++n) list_paths.push_back(ListPath(n));
            recovery::RefuseUnkeepableRights(update, list_paths, "Zapok Changed Nothing.");

            runtime::SelectDriveOf(CdRoot);
            runtime::ChangeDir(CdRoot);
            reading = CdRoot + "NIGHT\\TEXT";
            runtime::ChangeDir("NIGHT\\TEXT");

            screen::DrawProgressScreen(14,
                                       "Now Converting File Lists to Holvan Binary Style Lists");

            for (int n = 1; n <= CdAreaCount; ++n) {
                const std::string number = std::to_string(n);
                const std::string list_path = ListPath(n);
                screen::ShowCountProgress(17, n);
                reading = CdRoot + "NIGHT\\TEXT\\DIR" + number;
                runtime::OpenInput("DIR" + number, input);
                runtime::OpenOutput(list_path, output);
                runtime::Perform([&] { return ConvertListFile(input, output); });
                input.Close();
                KeepReplacedList(update, list_path);
                if (runtime::CloseOutput(output)) {
                    recovery::NoteWrittenFile(list_path, output.Written(), update.Notes.Lists);
                }
            }

            runtime::ChangeDir(CdRoot);
            runtime::SelectDriveOf(StartDir);
            ClearBand(8, 22);
        },
        handler);
    return !damaged && LastKey != screen::KeyEscape;
}

std::string SettlePlacedLists(recovery::DiskUpdate& update, bool committed) {
    platform::FileSystem& dos = platform::Dos();
    std::string left;
    const auto note = [&](const platform::Status& status) {
        if (status.ok() || status.code() == platform::FileNotFound) return;
        if (!left.empty()) left += "; ";
        left += status.detail() + " (error " + std::to_string(status.code()) + ")";
    };
    const std::string in_list_dir = ListDir + "\\";
    std::vector<recovery::PlacedList> unsettled;
    for (recovery::PlacedList& list : update.PlacedLists) {
        platform::Status status;
        if (committed && list.path.starts_with(in_list_dir)) {
            // The areas name the new list: the one it replaced goes.
            if (!list.kept.empty()) status = dos.Delete(list.kept);
        } else if (list.kept.empty()) {
            status = dos.Delete(list.path);
        } else {
            status = dos.Replace(list.kept, list.path);
        }
        note(status);
        if (!status.ok() && status.code() != platform::FileNotFound) {
            unsettled.push_back(std::move(list));
        }
    }
    update.PlacedLists = std::move(unsettled);
    // A directory the disk made goes again where its areas do not name it, once it is empty
    // (a directory that is not empty stays: RMDIR removes none).
    std::vector<std::string> made;
    for (std::string& dir : update.MadeListDirectories) {
        if (committed && dir == ListDir) continue;
        if (!dos.RemoveDirectory(dir).ok()) made.push_back(std::move(dir));
    }
    update.MadeListDirectories = std::move(made);
    if (left.empty()) return "";
    return "the lists it wrote could not all be taken back: " + left;
}

}  // namespace filelists
