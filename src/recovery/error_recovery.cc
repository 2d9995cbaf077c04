// The program-wide error handler: a red message box by status number, then a retry of the
// failed operation or the end of the run, with the BBS files of the current disk put back.
#include "recovery/error_recovery.h"

#include <optional>
#include <string>

#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"

namespace recovery {

using namespace bbsformat;

using namespace runtime;

namespace {

using screen::ShowRedBox;

bool BackupMade() { return Backups.FareaSaved || Backups.UsersSaved || Backups.HistorySaved; }

// After a failure whose box said nothing of the BBS files: tells what putting them right did,
// unless they are simply as before the disk, and notes the failure that ends the run.
void TellRestored(const Settlement& settlement) {
    NoteFailure({"", FailureBeingHandled(), Aftermath(settlement)});
    if (!AsBefore(settlement)) ShowRedBox(RestoredLines(settlement));
}

}  // namespace

Settlement RestoreBackups(DiskUpdate& update) {
    if (!BackupMade()) return Settlement{};
    Settlement known;
    known.committed = update.Files.Committed;
    known.uncommitted = !update.Files.Committed && !update.Files.Finished;
    update.Close();
    SelectDriveOf(BbsRoot);
    ChangeDir(MworkDir());
    // The live files are replaced only after the commit point: before it, this deletes the
    // disk's work files and the live files are as they were; after it, the update is finished.
    Settlement settlement = SettleBbsFiles(MworkDirectory(platform::Dos(), MworkDir()), known);
    ChangeDir(BbsRoot);
    // A failure after the commit point of the disk's areas: they are in the BBS now, with the
    // disk's entry in the history, and the disk is installed whatever failed.
    if (settlement.status.ok() && settlement.kind == Settlement::Finished &&
        (Backups.FareaSaved || Backups.UsersSaved) && Disks.in_progress) {
        Disks.current.committed = true;
        Disks.current.insert_at = InsertAt;
        Disks.current.first_area = FirstNewArea;
        Disks.current.last_area = LastNewArea;
    }
    return settlement;
}

std::vector<std::string> RestoredLines(const Settlement& settlement) {
    switch (settlement.kind) {
        case Settlement::Finished:
            return {"The Update was Finished: the New Files are in Place."};
        case Settlement::Unexplained:
            return {"Holvan's Files Match Neither Side of the Update!",
                    "Zapok Changed Nothing: See zapok --check."};
        case Settlement::Undecided:
            return {"The Journal of the Interrupted Update is Missing or Damaged!",
                    "Zapok Changed Nothing: See zapok --check."};
        case Settlement::InTheWay:
            return {"Something that is NOT a File Stands in MWORK!",
                    "Zapok Changed Nothing: See zapok --check."};
        case Settlement::Changed:
            return {"Holvan's Files were Changed by Another Program!",
                    "Zapok Changed Nothing: See zapok --check."};
        case Settlement::Nothing:
        case Settlement::Undone:
            break;
    }
    if (settlement.HistoryAlone()) {
        // The disk's areas were committed before its index files were written.
        return {"The Disk's Areas are Installed, but the History",
                settlement.status.ok() ? "does NOT Name its Index Files."
                                       : "does NOT Name its Index Files: Work Files are Left."};
    }
    if (settlement.status.ok()) return {"Old Files were Restored"};
    if (settlement.committed) {
        return {"The Update is Half Done! Remove the Cause,",
                "then Start Zapok Again: it Finishes the Update."};
    }
    return {"Holvan's Files are as Before, but Work Files are Left:",
            "the Next Start of Zapok Deletes them."};
}

std::string Aftermath(const Settlement& settlement) {
    if (AsBefore(settlement)) return "";
    const std::string files = "the BBS files in " + MworkDir();
    switch (settlement.kind) {
        case Settlement::Finished:
            return "the update of " + files + " was finished";
        case Settlement::Unexplained:
            return files +
                   " match neither side of the update; nothing was changed, see zapok --check";
        case Settlement::Undecided:
            return "the journal of the update of " + files +
                   " is missing or damaged; nothing was changed, see zapok --check";
        case Settlement::InTheWay:
            return "something that is not a file stands at a name in " + MworkDir() +
                   "; nothing was changed, see zapok --check";
        case Settlement::Changed:
            return files +
                   " were changed by another program; nothing was changed, see zapok "
                   "--check";
        case Settlement::Nothing:
        case Settlement::Undone:
            break;
    }
    if (settlement.HistoryAlone()) {
        return "the disk's areas are installed in " + files +
               ", but the history does not name its index files" +
               (settlement.status.ok() ? ""
                                       : "; work files are left, the next start of zapok "
                                         "deletes them");
    }
    if (settlement.committed) {
        return "the update of " + files + " is half done; the next start of zapok finishes it";
    }
    return files + " are as before, but work files are left; the next start of zapok deletes them";
}

bool AsBefore(const Settlement& settlement) {
    return settlement.status.ok() && !settlement.HistoryAlone() &&
           (settlement.kind == Settlement::Nothing || settlement.kind == Settlement::Undone);
}

void FailDisk(DiskUpdate& update, const CommitRefusal& refusal) {
    platform::Con().ShowCursor(false);
    Settlement settlement;
    RunQuietly([&] { settlement = RestoreBackups(update); });
    std::vector<std::string> lines{refusal.message};
    if (AsBefore(settlement)) {
        lines.push_back(refusal.consequence);
    } else {
        for (std::string& line : RestoredLines(settlement)) lines.push_back(std::move(line));
    }
    NoteFailure({refusal.cause, {}, Aftermath(settlement)});
    screen::ClearBand(17, 23);
    RunQuietly([&] { ShowRedBox(lines); });
    StatusCode = 0;
    EndTheRun();
}

Outcome HandleModuleError(int code, DiskUpdate& update) {
    platform::Console& con = platform::Con();
    con.ShowCursor(false);

    if (code == platform::FileNotFound) {
        con.Clear();
        screen::DrawFailureBox({22, 60, "Zapok.CFG File Not Found!"});
        screen::AwaitKey(20);
        // A file found missing after this disk's backup was made (a CD removed during the
        // update): the BBS must not be left without its files.
        TellRestored(RestoreBackups(update));
        StatusCode = 0;
        return Outcome::EndRun;
    }

    if (code == platform::DiskMediaError) {
        // A damaged CD image stays damaged: no retry, and the files are put right first.
        screen::ClearBand(17, 22);
        const Settlement settlement = RestoreBackups(update);
        NoteFailure({"the CD image is damaged", FailureBeingHandled(), Aftermath(settlement)});
        screen::ShowDamagedImageBox("", FailureBeingHandled().detail(), RestoredLines(settlement));
        StatusCode = 0;
        return Outcome::EndRun;
    }

    const std::optional<screen::FailureBox> box = screen::OwnFailureBox(code);
    if (!box) {
        // The files are put right first, so that the box can say what that did.
        screen::ClearBand(17, 22);
        const Settlement settlement = RestoreBackups(update);
        if (!StartDir.empty()) {
            SelectDriveOf(StartDir);
            ChangeDir(StartDir);
        }
        NoteFailure({"", FailureBeingHandled(), Aftermath(settlement)});
        std::vector<std::string> lines{"Error #" + std::to_string(code)};
        for (std::string& line : RestoredLines(settlement)) lines.push_back(std::move(line));
        ShowRedBox(lines);
        StatusCode = 0;
        return Outcome::EndRun;
    }

    screen::DrawFailureBox(*box);
    if (!LaunchDir.empty()) {
        SelectDriveOf(LaunchDir);
        ChangeDir(LaunchDir);
    }
    const bool gave_up = screen::AwaitKeyAndClear();
    // Every other cause with a box of its own the operator can remove, and the operation is
    // tried again; a path that is not found stays so, and Esc gives up a retry whose cause
    // will not go away: the run ends as the general branch ends it.
    if (gave_up || code == platform::PathNotFound) {
        TellRestored(RestoreBackups(update));
        StatusCode = 0;
        return Outcome::EndRun;
    }
    StatusCode = 0;
    return Outcome::Retry;
}

}  // namespace recovery
