// The start of the program and the installer's whole run: start-up, the disk loop and the
// closing.
#pragma once

#include <string>

#include "installer/run_report.h"
#include "recovery/disk_update.h"

namespace installer {

// Reads ZAPOK.CFG into BbsRoot, remembers LaunchDir and checks BbsRoot\MWORK. Then takes the
// BBS's lock, and finishes or undoes an update that a kill or a power cut interrupted, saying
// so in a box. A second zapok on the same BBS, or files that match neither side of an
// interrupted update, end the run after a box that says so. Failures go to the program-wide
// handler, which is given `update` (none open yet) for the error recovery.
void StartUp(recovery::DiskUpdate& update);

// Runs the installer on the attached machine from start-up to the closing; returns the exit
// status of the program: 0 when every disk that the run began was installed (a run that ends
// at the first question included); 1 when a disk was begun and not installed (Disks), when a
// failure ended the run (at start-up too), when another zapok runs on the BBS or when its files
// cannot be explained (StopReport says why);
// 128 + the signal's number when a signal stopped the run, after the BBS files were put right.
int RunInstaller();

// What became of the last run: its disks, and why it ended when they do not say it.
const RunReport& LastRun();

// Why the last run ended with status 1, in lines for standard error: one line per disk that a
// failure ended or cut short, in the words of its summary line (what ended it, the failure's
// detail and status number, what it left of the BBS files), or why the run ended at start-up;
// after a stop from outside, only what putting the files right left; "" otherwise.
const std::string& StopReport();

// What became of each disk of the last run, one line per disk, for standard output once the
// screen is given back; "" when no disk was begun (a run ended at the first question).
const std::string& RunSummary();

}  // namespace installer
