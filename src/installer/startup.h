// The start of the program and the installer's whole run: start-up, the disk loop and the
// closing.
#pragma once

namespace installer {

// Reads ZAPOK.CFG into BbsRoot, remembers LaunchDir and checks BbsRoot\MWORK. Failures go to
// the program-wide handler.
void StartUp();

// Runs the installer on the attached machine from start-up to the closing; returns the exit
// status of the program.
int RunInstaller();

}  // namespace installer
