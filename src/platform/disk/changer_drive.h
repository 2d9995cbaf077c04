// A CD changer: one drive letter that holds a shelf of media (CD images or directories, each a
// drive of its own) and has one of them in the drive at a time, the first at the start. Every
// call goes to the medium in the drive; NextMedium puts the next one in, as an operator swaps
// the disc of a drive. The media keep their own checks and confinement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/disk/drive.h"

namespace platform {

// One medium of the shelf: its drive and the name it shows (the host file or directory name).
struct ShelfMedium {
    std::string name;
    std::unique_ptr<Drive> drive;
};

// REQUIRES: `media` holds at least one medium, each a CD-ROM drive.
std::unique_ptr<Drive> MakeChangerDrive(std::vector<ShelfMedium> media);

}  // namespace platform
