// The attached file system and console.
#include "platform/machine/machine.h"

#include <cassert>

namespace platform {

namespace {
// Keeps pointers to the file system and console in use and hands them out by reference; they start
// null and are not owned, so each must be attached before its accessor is called.
FileSystem* attached_file_system = nullptr;
Console* attached_console = nullptr;
}  // namespace

void Attach(FileSystem& file_system, Console& console) {
    attached_file_system = &file_system;
    attached_console = &console;
}

void AttachConsole(Console& console) { attached_console = &console; }

FileSystem& Dos() {
    assert(attached_file_system != nullptr);
    return *attached_file_system;
}

Console& Con() {
    assert(attached_console != nullptr);
    return *attached_console;
}

}  // namespace platform
