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

void WaitForAKey(int row, int foreground, int background) {
    screen::PrintCentered(row, foreground, background, "Hit Any Key to Continue");
    platform::Con().WaitKey();
}

// The box that tells how an interrupted update was put right, as the files stand afterwards.
void ShowSettlement(const Settlement& settlement) {
    const bool history_alone = settlement.HistoryAlone();
    std::string what_was_done;
    if (settlement.kind == Settlement::Finished) {
        what_was_done =
            history_alone ? "Zapok has finished it: the history now names the disk's index files."
            : settlement.held.farea || settlement.held.users
                ? "Zapok has finished it: both files now hold the new file areas."
                : "Zapok has finished it: only its damaged journal was left, now deleted.";
    } else if (settlement.verified) {
        what_was_done = history_alone
                            ? "Zapok has undone it: the history is as it was before it."
                            : "Zapok has undone it: both files are as they were before it.";
    } else {
        what_was_done = "Zapok has undone it: it deleted its work files and changed nothing else.";
    }
    screen::DrawShadowBox(5, 15, 76, 21, 15, 9);
    screen::PrintCentered(16, 14, 9,
                          history_alone
                              ? "The last update of Zapok's history of the disks was interrupted."
                              : "The last update of Holvan's Farea.dat and Users.Sup was "
                                "interrupted.");
    screen::PrintCentered(18, 15, 9, what_was_done);
    WaitForAKey(20, 14, 9);
    screen::ClearBand(15, 22);
}

// `text` in lines of at most `width` characters, broken at blanks where it can be.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    while (text.size() > width) {
        std::size_t cut = text.rfind(' ', width);
        if (cut == std::string_view::npos || cut == 0) cut = width;
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(std::min(text.size(), cut + (text[cut] == ' ' ? 1 : 0)));
    }
    lines.emplace_back(text);
    return lines;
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

// Files that settling leaves as they are (UnexplainedEnd): what was found, and the end. The
// findings are shown within the box, four lines at most.
void ShowUnexplained(const Settlement& settlement) {
    const bool in_the_way = settlement.kind == Settlement::InTheWay;
    const bool changed = settlement.kind == Settlement::Changed;
    screen::RedBox box{{3, 11, 78, 22},
                       {{12, 31,
                         settlement.kind == Settlement::Undecided
                             ? "The Journal of the Interrupted Update is Missing or Damaged!"
                         : in_the_way ? "What Stands at a Name of Zapok's is NOT a File!"
                         : changed ? "Holvan's Files were Changed after the Update was Interrupted!"
                                   : "Holvan's Files do NOT Match the Interrupted Update!"}}};
    int row = 14;
    for (const std::string& finding : settlement.findings) {
        for (const std::string& piece : Wrapped(finding, 74)) {
            if (row <= 17) box.lines.push_back({row++, 15, piece});
        }
    }
    if (in_the_way) {
        box.lines.push_back({18, 14, "Zapok changed nothing. Move it out of MWORK,"});
        box.lines.push_back({19, 14, "then start Zapok again."});
    } else if (changed) {
        box.lines.push_back(
            {18, 14, "Zapok changed nothing. Put the files right by hand (a .ZBK or .HSZ"});
        box.lines.push_back(
            {19, 14, "file holds one as it was before the update), see zapok --check."});
    } else {
        box.lines.push_back({18, 14, "Zapok changed nothing. Put the files right from FAREA.OLD,"});
        box.lines.push_back(
            {19, 14, "USERS.OLD, ZAPOK.HSO or a copy, delete ZAPOK.JNL, see zapok --check."});
    }
    screen::DrawRedBox(box);
    screen::AwaitKey(21);
    EndRunWith(UnexplainedEnd(settlement));
}

void ShowLockRefusal() {
    screen::DrawRedBox({{15, 17, 66, 21},
                        {{18, 31, "Another Zapok is Running on this BBS!"},
                         {19, 14, "Wait until it has ended, then start Zapok again."}}});
    screen::AwaitKey(20);
    EndRunWith("another zapok is running on the BBS in " + BbsRoot);
}

// Ends the run before anything is changed when FAREA.DAT or USERS.SUP is a file that a run as
// this user could not replace keeping its owner and rights: the BBS would lose rights to it.
void RefuseUnkeepableBbsRights() {
    for (std::string_view name : {FareaNames.live, UsersNames.live}) {
        const std::optional<platform::FileRights> rights =
            UnkeepableRights(MworkDir() + "\\" + std::string(name));
        if (!rights) continue;
        const CommitRefusal refusal = RightsRefusal(name, *rights, "Zapok Changed Nothing.");
        const int width =
            static_cast<int>(std::max(refusal.message.size(), refusal.consequence.size())) + 6;
        const int left = (80 - width) / 2 + 1;
        screen::DrawRedBox({{left, 17, left + width - 1, 21},
                            {{18, 31, refusal.message}, {19, 14, refusal.consequence}}});
        screen::AwaitKey(20);
        const std::string owner = platform::UserName(rights->owner);
        EndRunWith(MworkDir() + "\\" + std::string(name) + " belongs to " + owner +
                   ", whose rights to it a run as this user cannot keep; run zapok as " + owner +
                   " or as root");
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
    NoteFailure({empty ? "ZAPOK.CFG is empty: its first line must name the BBS root" : "",
                 FailureBeingHandled(), ""});
    platform::Con().Clear();
    screen::ShowRedBox(
        {empty ? "Zapok.CFG is Empty!" : "Zapok.CFG can NOT be Read!",
         empty ? "Its First Line must Name the BBS Root, as C:\\BBS." : "Zapok Changed Nothing."});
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
