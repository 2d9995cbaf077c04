// The spine of the program: the installation of one CD after another, the refusal screens of
// disks that cannot be installed, the question whether another disk follows, and the closing.
#pragma once

#include <cstdint>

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

// One pass per CD: identification, list conversion, settings, the BBS update and the index
// files.
DiskOutcome InstallDisk();
// Asks "Add another Night Owl CDROM Disk Now (Y/n)  "; true for yes.
bool AskAnotherDisk();
void ShowFormatRefusal();
void ShowVolumeRefusal();
// Returns to LaunchDir and clears the screen in grey on black.
void CloseDown();

// Disk after disk until the operator stops.
void RunDisks();

}  // namespace installer
