// The one emulated machine that the installer runs on: its file system, its console and its
// clock. The program attaches the real file system and console at start and keeps the host's
// clock; tests attach theirs.
#pragma once

#include <ctime>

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

// The machine's clock: the local date and time now, as DOS's DATE and TIME give them.
using LocalClock = std::tm (*)();
// The host's local time.
std::tm HostLocalTime();
// Puts `clock` in place of the one in use (at first HostLocalTime).
void AttachClock(LocalClock clock);
std::tm LocalTimeNow();

}  // namespace platform
