// The start-up of the program and its whole run.
#include "installer/startup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/disk_loop.h"
#include "installer/run_report.h"
#include "platform/console/stop_request.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"

namespace installer {

using namespace runtime;
using namespace bbsformat;
using namespace recovery;

namespace {

int stop_status = 0;
// The report of the run, filled in as it ends; the texts made from it.
RunReport run_report;
std::string stop_report, run_summary;

void EndRunWith(RunEnd end) { run_report.ends = {std::move(end)}; }
void EndRunWith(std::string reason, FailureNote failure = {}) {
    RunEnd end;
    end.reason = std::move(reason);
    end.failure = std::move(failure);
    EndRunWith(std::move(end));
}

// The box that tells how an interrupted update was put right, as the files stand afterwards.
void ShowSettlement(const Settlement& settlement) {
    const bool history_alone = settlement.HistoryAlone();
    std::string what_was_done;
    if (settlement.kind == Settlement::Finished) {
        what_was_done =
            history_alone ? "Zapok has Finished it: the History now Names the Disk's Index Files."
            : settlement.held.farea || settlement.held.users
                ? "Zapok has Finished it: Both Files now Hold the New File Areas."
                : "Zapok has Finished it: Only its Damaged Journal was Left, now Deleted.";
    } else if (settlement.verified) {
        what_was_done = history_alone
                            ? "Zapok has Undone it: the History is as it was Before it."
                            : "Zapok has Undone it: Both Files are as they were Before it.";
    } else {
        what_was_done = "Zapok has Undone it: it Deleted its Work Files, Changed Nothing Else.";
    }
    screen::ShowLinesBox(
        9, {{14, history_alone ? "The Last Update of Zapok's History of the Disks was "
                                 "Interrupted."
                               : "The Last Update of FAREA.DAT and USERS.SUP was "
                                 "Interrupted."},
            {15, what_was_done}});
}

// Why the run ends at files that settling leaves as they are: they match neither side of an
// update, the journal is missing or damaged where a rename may have happened, or something
// other than a file stands at a name of zapok's.
RunEnd UnexplainedEnd(const Settlement& settlement) {
    RunEnd end;
    switch (settlement.kind) {
        case Settlement::Undecided:
            end.reason = "the journal of the interrupted update in " + MworkDir() +
                         " is missing or damaged, and a rename of the update may have happened";
            break;
        case Settlement::InTheWay:
            end.reason = "something that is not an ordinary file stands at a name of zapok's in " +
                         MworkDir();
            break;
        case Settlement::Changed:
            end.reason = "the BBS files in " + MworkDir() +
                         " were changed after the update was interrupted, so that neither the "
                         "files before it nor those after it can be had whole";
            break;
        default:
            end.reason =
                "the BBS files in " + MworkDir() + " match neither side of the interrupted update";
            break;
    }
    end.findings = settlement.findings;
    end.closing = "nothing was changed; see zapok --check";
    return end;
}

// What the sysop can put the files right from, of the backups and the journal that stand in
// MWORK: "Put the Files Right by Hand from FAREA.OLD, USERS.OLD or a Copy, Delete ZAPOK.JNL".
std::string RepairAdvice() {
    const MworkDirectory mwork(platform::Dos(), MworkDir());
    const auto stands = [&](std::string_view name) {
        bool exists = false;
        return mwork.Exists(name, exists).ok() && exists;
    };
    std::string from;
    for (std::string_view name : {FareaNames.backup, FareaNames.staged, UsersNames.backup,
                                  UsersNames.staged, HistoryNames.backup, HistoryNames.staged}) {
        if (stands(name)) from += std::string(name) + ", ";
    }
    std::string advice = "Put the Files Right by Hand from " + from + "or a Copy";
    if (stands(JournalName)) advice += ", Delete " + std::string(JournalName);
    return advice + ", See zapok --check.";
}

// Files that settling leaves as they are (UnexplainedEnd): what was found, every line of it,
// and the end.
void ShowUnexplained(const Settlement& settlement) {
    std::vector<screen::BoxText> lines{
        {31, settlement.kind == Settlement::Undecided
                 ? "The Journal of the Interrupted Update is Missing or Damaged!"
             : settlement.kind == Settlement::InTheWay ? "Something that is NOT a File Stands in "
                                                         "MWORK!"
             : settlement.kind == Settlement::Changed
                 ? "Holvan's Files were Changed after the Update was Interrupted!"
                 : "Holvan's Files Match Neither Side of the Update!"}};
    for (const std::string& finding : settlement.findings) lines.push_back({15, finding});
    if (settlement.kind == Settlement::InTheWay) {
        lines.push_back(
            {14, "Zapok Changed Nothing. Move it out of MWORK, then Start Zapok Again."});
    } else {
        lines.push_back({14, "Zapok Changed Nothing. " + RepairAdvice()});
    }
    screen::ShowLinesBox(4, lines);
    EndRunWith(UnexplainedEnd(settlement));
}

void ShowLockRefusal() {
    screen::ShowRedBox({"Another Zapok is Running on this BBS!",
                        "Wait until it has Ended, then Start Zapok Again."});
    EndRunWith("another zapok is running on the BBS in " + BbsRoot);
}

// Ends the run before anything is changed when FAREA.DAT or USERS.SUP is a file that a run as
// this user could not replace keeping its owner and rights: the BBS would lose rights to it.
void RefuseUnkeepableBbsRights() {
    for (std::string_view name : {FareaNames.live, UsersNames.live}) {
        const std::optional<platform::FileRights> rights =
            UnkeepableRights(MworkDir() + "\\" + std::string(name));
        if (!rights) continue;
        const CommitRefusal refusal = RightsRefusal(MworkDir() + "\\" + std::string(name), *rights);
        screen::ShowRedBox({refusal.message, refusal.consequence});
        EndRunWith(refusal.cause);
        stop_status = 1;
        EndTheRun();
    }
}

// After a stop from outside, when putting the files right did not leave them as before the
// disk: what it did, or what it left for the next start.
std::optional<RunEnd> StoppedEnd(const Settlement& settlement) {
    if (AsBefore(settlement)) return std::nullopt;
    switch (settlement.kind) {
        case Settlement::Unexplained:
        case Settlement::Undecided:
        case Settlement::InTheWay:
        case Settlement::Changed:
            return UnexplainedEnd(settlement);
        case Settlement::Nothing:
        case Settlement::Finished:
        case Settlement::Undone:
            break;
    }
    RunEnd end;
    end.reason = Aftermath(settlement);
    return end;
}

// Finishes or undoes an update that a kill or a power cut interrupted, before anything else.
void RecoverBbsFiles() {
    const Settlement settlement = SettleAtStart();
    switch (settlement.kind) {
        case Settlement::Finished:
        case Settlement::Undone:
            ShowSettlement(settlement);
            break;
        case Settlement::Unexplained:
        case Settlement::Undecided:
        case Settlement::InTheWay:
        case Settlement::Changed:
            ShowUnexplained(settlement);
            stop_status = 1;
            EndTheRun();
        case Settlement::Nothing:
            break;
    }
}

// A ZAPOK.CFG without a first line, or one that cannot be read, in a box that says so; after a
// key the run ends. Every other failure is the program-wide handler's.
Outcome ConfigurationFailure(int code, DiskUpdate& update) {
    if (code != platform::InputPastEndOfFile && code != platform::PathFileAccessError) {
        return HandleModuleError(code, update);
    }
    platform::Con().ShowCursor(false);
    const bool empty = code == platform::InputPastEndOfFile;
    const platform::Status& failure = FailureBeingHandled();
    std::string config = CurrentDir();
    config += (config.ends_with('\\') ? "" : "\\") + std::string("ZAPOK.CFG");
    NoteFailure(
        {empty ? config + " is empty: its first line must name the BBS root" : "", failure, ""});
    platform::Con().Clear();
    if (empty) {
        screen::ShowRedBox(
            {"ZAPOK.CFG is Empty!", "Its First Line must Name the BBS Root, as C:\\BBS."});
    } else {
        screen::ShowRedBox({"ZAPOK.CFG can NOT be Read!",
                            failure.detail() + " (Error #" + std::to_string(code) + ")",
                            "Zapok Changed Nothing."});
    }
    return Outcome::EndRun;
}

}  // namespace

void StartUp(DiskUpdate& update) {
    SetErrorMode(HandlerMode);

    platform::TextReader config;
    RunWithOwnHandler(
        [&] {
            if (OpenInput("ZAPOK.CFG", config)) ReadLine(config, BbsRoot);
        },
        [&update](int code) { return ConfigurationFailure(code, update); });
    config.Close();

    LaunchDir = CurrentDir();
    SelectDriveOf(BbsRoot);
    // The check that the root is right: MWORK must be there.
    ChangeDir(MworkDir());
    ChangeDir(LaunchDir);
    SelectDriveOf(LaunchDir);

    if (!TakeBbsLock()) {
        ShowLockRefusal();
        stop_status = 1;
        EndTheRun();
    }
    RecoverBbsFiles();
    RefuseUnkeepableBbsRights();
}

int RunInstaller() {
    stop_status = 0;
    stop_report.clear();
    run_summary.clear();
    run_report = RunReport{};
    Disks = DiskTally{};
    // The update of the current disk, held for the whole run: a failure or a stop that ends a
    // disk abandons the disk loop, and the files are put right from it afterwards.
    DiskUpdate update;
    ArmProgramHandler([&update](int code) { return HandleModuleError(code, update); });
    AcceptStops();
    struct EndOfRun {
        DiskUpdate& update;
        ~EndOfRun() {
            update.Close();
            ReleaseBbsLock();
            platform::DeferStops(nullptr);
            ArmProgramHandler(nullptr);
        }
    } end_of_run{update};

    bool reached_disks = false;
    const bool ended = RunMainLine([&] {
        StartUp(update);
        reached_disks = true;
        RunDisks(update);
    });
    const bool disk_ended_the_run = ended && Disks.in_progress;
    if (ended && !StopTaken()) EndDisk(update, {false, Disks.failure});
    // A failure inside the closing that ends the run ends the closing too.
    if (!StopTaken()) RunMainLine(CloseDown);
    if (StopTaken()) {
        // Stopped from outside: the BBS files are put right before the program ends, and the
        // caller gives the terminal back.
        Settlement settlement;
        RunQuietly([&] { settlement = RestoreBackups(update); });
        EndDisk(update, {false,
                         {"the run was stopped by signal " + std::to_string(platform::StopSignal()),
                          {},
                          Aftermath(settlement)}});
        if (std::optional<RunEnd> end = StoppedEnd(settlement)) EndRunWith(std::move(*end));
    }
    NumberAreasAsTheyAreNow(Disks.ended);
    run_report.disks = Disks.ended;
    if (StopTaken()) {
        run_report.signal = platform::StopSignal();
        stop_status = 128 + run_report.signal;
    } else if (stop_status == 0) {
        // A disk whose areas were committed before the failure that ended the run is installed:
        // the failure is said, and the status is that of the disks.
        if (ended && !disk_ended_the_run) {
            EndRunWith(reached_disks ? "the run ended at a failure" : "the run ended at start-up",
                       Disks.failure);
        }
        if (!EveryDiskInstalled() || (ended && !disk_ended_the_run)) stop_status = 1;
    }
    run_report.status = stop_status;
    run_summary = SummaryText(run_report);
    // A stopped run tells only what putting the files right left; its disks' lines are the
    // summary's.
    stop_report = StopText(run_report, run_report.signal != 0);
    return stop_status;
}

const RunReport& LastRun() { return run_report; }

const std::string& RunSummary() { return run_summary; }

const std::string& StopReport() { return stop_report; }

}  // namespace installer
