// The one emulated machine that the installer runs on: its file system and its console.
// The program attaches the real ones at start; tests attach theirs.
#pragma once

#include "platform/console/console.h"
#include "platform/disk/file_system.h"

namespace platform {

// REQUIRES: both outlive their use; Attach again replaces them.
void Attach(FileSystem& file_system, Console& console);
// Attaches a console alone, for code that uses no drive (the screen kit's own tests); the file
// system attached before, if any, stays.
void AttachConsole(Console& console);
// REQUIRES: Attach was called.
FileSystem& Dos();
Console& Con();

}  // namespace platform
