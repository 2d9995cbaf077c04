// The program-wide error handler: a red message box by status number, then a retry of the
// failed operation or the end of the run, with the BBS files of the current disk put back.
#include "installer/error_recovery.h"

#include <string>

#include "installer/operations.h"
#include "installer/safe_update.h"
#include "installer/state.h"
#include "platform/machine.h"
#include "screen/edit_field.h"
#include "screen/primitives.h"
#include "screen/utilities.h"

namespace installer {

namespace {

using screen::DrawShadowBox;
using screen::PrintCentered;

struct MessageBox {
    int left, right;
    const char* message;
    Outcome outcome;
};

// The boxes of the failures that have a message of their own; all span rows 17 to 21.
const MessageBox* MessageOf(int code) {
    static const MessageBox device_unavailable{27, 54, "Device Unavailable!", Outcome::Retry};
    static const MessageBox drive_not_ready{27, 54, "Drive Not Ready!", Outcome::Retry};
    static const MessageBox floppy{21, 60, "Floppy Disk Drives Can NOT be used!", Outcome::Retry};
    static const MessageBox read_only{22, 60, "Can NOT Write to a READ ONLY Disk!", Outcome::Retry};
    static const MessageBox path_not_found{25, 56, "Device Unavailable!", Outcome::EndRun};
    switch (code) {
        case 68: return &device_unavailable;
        case 57: return &drive_not_ready;
        case 71: return &floppy;
        case 75: return &read_only;
        case 76: return &path_not_found;
        default: return nullptr;
    }
}

bool BackupMade() { return Backups.FareaSaved || Backups.UsersSaved; }

// Waits for the key after "Hit Any Key to Continue"; true when it was Esc.
bool WaitForKeyIsEscape() {
    return platform::Con().WaitKey().Code() == screen::KeyEscape;
}

}  // namespace

void RestoreBackups() {
    if (!BackupMade()) return;
    SelectDriveOf(BbsRoot);
    ChangeDir(BbsRoot + "\\MWORK");
    // The live files are replaced only after the commit point: before it, this deletes the
    // disk's work files and the live files are as they were; after it, the update is finished.
    SettleBbsFiles();
    ChangeDir(BbsRoot);
}

Outcome HandleModuleError(int code) {
    platform::Console& con = platform::Con();
    con.ShowCursor(false);

    if (code == 53) {
        con.Clear();
        DrawShadowBox(22, 17, 60, 21, 15, 4);
        PrintCentered(18, 31, 4, "Zapok.CFG File Not Found!");
        PrintCentered(20, 14, 4, "Hit Any Key to Continue");
        con.WaitKey();
        // A file found missing after this disk's backup was made (a CD removed during the
        // update): the BBS must not be left without its files.
        RestoreBackups();
        StatusCode = 0;
        return Outcome::EndRun;
    }

    Outcome outcome;
    if (const MessageBox* box = MessageOf(code)) {
        DrawShadowBox(box->left, 17, box->right, 21, 15, 4);
        PrintCentered(18, 31, 4, box->message);
        outcome = box->outcome;
        if (!LaunchDir.empty()) {
            SelectDriveOf(LaunchDir);
            ChangeDir(LaunchDir);
        }
    } else {
        screen::ClearBand(17, 22);
        DrawShadowBox(27, 17, 54, 21, 15, 4);
        PrintCentered(18, 31, 4, "Error #" + std::to_string(code));
        PrintCentered(19, 14, 4, "Old Files were Restored");
        RestoreBackups();
        outcome = Outcome::EndRun;
        if (!StartDir.empty()) {
            SelectDriveOf(StartDir);
            ChangeDir(StartDir);
        }
    }
    PrintCentered(20, 14, 4, "Hit Any Key to Continue");
    const bool gave_up = WaitForKeyIsEscape();
    screen::ClearBand(17, 22);

    if (outcome == Outcome::Retry && gave_up) {
        // Esc gives up a retry whose cause will not go away; the run ends as the general
        // branch ends it.
        RestoreBackups();
        outcome = Outcome::EndRun;
    } else if (outcome == Outcome::EndRun && code == 76) {
        RestoreBackups();
    }
    StatusCode = 0;
    return outcome;
}

}  // namespace installer
