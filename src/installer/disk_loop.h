// The spine of the program: the installation of one CD after another, the refusal screens of
// disks that cannot be installed, the question whether another disk follows, and the closing.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/disk_update.h"
#include "runtime/state.h"
#include "screen/answers.h"

namespace installer {

// Main-line variables of the disk loop, counted for each disk.
extern std::int16_t ConferenceCount;
extern std::int16_t OldAreaCount;
// Users are counted in 32 bits: their number does not enter a record's layout.
extern std::int32_t UserCount;

// How a pass of InstallDisk ends.
enum class DiskOutcome {
    AskAnother,  // go on with AskAnotherDisk
    Close,       // go on with CloseDown
};

// How the current disk ended, for its report: installed, or not and why.
struct DiskResult {
    bool installed = false;
    runtime::FailureNote why;
};

// The one step at which a begun disk ends, however it ends: the lists that its conversion put in
// place are settled (filelists::SettlePlacedLists: a disk whose areas were not committed leaves
// none of its own), and its report (what the steps that finished did, and `result`) joins
// runtime::Disks.ended, which the summary, the exit status and standard error read. A disk whose
// step gave up is not installed. Nothing when no disk is in progress.
void EndDisk(recovery::DiskUpdate& update, DiskResult result);

// ": cause: detail (error N); aftermath", each part of `note` that is known.
std::string FailureText(const runtime::FailureNote& note);

// The area numbers of the disks of the run where their areas are at its end: a later disk
// inserted at or before a disk's first area moved its areas up by its own.
void NumberAreasAsTheyAreNow(std::vector<runtime::DiskReport>& disks);
// What became of a disk, in one line for the summary on standard output.
std::string SummaryLine(const runtime::DiskReport& report);
// True for a disk that was not installed to its last step or whose run ended at a failure: its
// summary line tells of a failure, which standard error says too.
bool TellsOfAFailure(const runtime::DiskReport& report);

// One pass per CD: identification, list conversion, settings, the BBS update and the index
// files. `update` is begun anew for the disk and handed to every step of it.
DiskOutcome InstallDisk(recovery::DiskUpdate& update);
// Asks "Add another Night Owl CDROM Disk Now (Y/n)  "; true for yes.
bool AskAnotherDisk();
void ShowFormatRefusal();
void ShowVolumeRefusal();
// Returns to LaunchDir and clears the screen in grey on black.
void CloseDown();

// Disk after disk until the operator stops, each through `update`: the caller keeps it for the
// whole run, so that what a disk that a failure or a stop ended left open outlives the disk
// loop until the files are put right.
void RunDisks(recovery::DiskUpdate& update);

// Without a terminal, what a question that the answer book cannot answer does (armed with
// screen::AnswerBook::SetUnattended): its answer was refused, and the disk ends, not
// installed, with why (the answer and the box that refused it); the BBS files are put right as
// for a failure, and the run goes on with the next disk.
[[noreturn]] void GiveUpUnanswered(screen::Question question);

}  // namespace installer
