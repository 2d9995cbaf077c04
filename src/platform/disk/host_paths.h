// Host paths as the command line names them, before any drive is mapped: what is at a path,
// the path with its symbolic links resolved, the working directory of the process, and where
// its standard output and error lead.
#pragma once

#include <string>

#include "platform/base/status.h"
#include "platform/disk/drive.h"

namespace platform {

// The kind, device, inode, length and time of the last write of what is at the host path
// `path`, a symbolic link standing for its target. Fails (53, 76, 70, ...) when nothing can be
// reached there.
Status IdentifyHostPath(const std::string& path, FileIdentity& identity);

// `path` made absolute with every symbolic link resolved. Fails (53, 76, ...) when it does not
// exist.
Status RealHostPath(const std::string& path, std::string& real);

// The working directory of the process as an absolute host path. Fails (76, 70, ...) when it
// cannot be read, as when it has been removed.
Status HostWorkingDirectory(std::string& directory);

// The bytes of the host file `path` named on the command line (a file, or a pipe such as
// /dev/stdin), read whole: at most `most` bytes, 5 when it holds more. The statuses of the
// host's errors otherwise (53 when missing, a directory as a file that cannot be read).
Status ReadHostFile(const std::string& path, std::size_t most, std::string& bytes);

// True when the process's standard output and standard error lead to the same file, pipe or
// terminal (both in one terminal, or `>log 2>&1`), so that what one says the other is read
// beside; false when they lead apart or either cannot be looked at.
bool StandardOutputAndErrorMeet();

}  // namespace platform
