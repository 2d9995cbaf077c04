// The start of the program and the installer's whole run: start-up, the disk loop and the
// closing.
#pragma once

#include <string>

namespace installer {

// Reads ZAPOK.CFG into BbsRoot, remembers LaunchDir and checks BbsRoot\MWORK. Then takes the
// BBS's lock, and finishes or undoes an update that a kill or a power cut interrupted, saying
// so in a box. A second zapok on the same BBS, or files that match neither side of an
// interrupted update, end the run after a box that says so. Failures go to the program-wide
// handler.
void StartUp();

// Runs the installer on the attached machine from start-up to the closing; returns the exit
// status of the program: 0 when every disk that the run began was installed (a run that ends
// before a disk is begun included); 1 when a disk was begun and not installed (Disks), when
// another zapok runs on the BBS or when its files cannot be explained (StopReport says why);
// 128 + the signal's number when a signal stopped the run, after the BBS files were put right.
int RunInstaller();

// Why the last run ended with status 1, in lines for standard error; "" otherwise.
const std::string& StopReport();

}  // namespace installer
