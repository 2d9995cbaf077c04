// The attached file system, console and clock.
#include "platform/machine/machine.h"

#include <cassert>

namespace platform {

namespace {
// Borrowed pointers, null until attached: Attach() and AttachConsole() store the caller's
// addresses, and Dos() and Con() dereference them.
FileSystem* attached_file_system = nullptr;
Console* attached_console = nullptr;
// Never starts null, so LocalTimeNow() works before any AttachClock().
LocalClock attached_clock = HostLocalTime;
}  // namespace

std::tm HostLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the local struct, not the static buffer that localtime() shares.
    localtime_r(&now, &local);
    return local;
}

void AttachClock(LocalClock clock) { attached_clock = clock; }

std::tm LocalTimeNow() { return attached_clock(); }

void Attach(FileSystem& file_system, Console& console) {
    attached_file_system = &file_system;
    attached_console = &console;
}

void AttachConsole(Console& console) { attached_console = &console; }

FileSystem& Dos() {
    // AttachConsole() alone does not satisfy this; NDEBUG builds drop the check.
    assert(attached_file_system != nullptr);
    return *attached_file_system;
}

Console& Con() {
    assert(attached_console != nullptr);
    return *attached_console;
}

}  // namespace platform
