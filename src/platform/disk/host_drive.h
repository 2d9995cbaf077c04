// A drive that is a directory of the host: a hard disk, or a CD-ROM drive when it is mapped
// read-only. Names are matched without regard to case; host names that are not DOS 8.3 names
// are seen under short aliases (host_names.h). No path leaves the directory: ".." stops at its
// root and a symbolic link that leads outside it is treated as missing.
#pragma once

#include <memory>
#include <string>

#include "platform/disk/drive.h"

namespace platform {

// REQUIRES: `root` is an absolute host path. The directory need not exist now: while it is
// missing the drive is not ready (71).
std::unique_ptr<Drive> MakeHostDrive(const std::string& root, bool cd_rom);

}  // namespace platform
