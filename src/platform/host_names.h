// DOS names on host directories: the entries of a host directory under the DOS names a host
// drive shows for them (dos_names.h), a DOS path found below a drive's root, and the DOS path
// of a host directory. Names are matched without regard to case; every lookup goes through
// HostCalls().open_beneath, so no path leaves the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/host_calls.h"

namespace platform {

// "dir/name", or `name` alone below the root (an empty `dir`).
std::string JoinHostPath(const std::string& dir, const std::string& name);
// The host path below the root as openat2 takes it: "." for the root itself.
const char* HostPathArgument(const std::string& relative);
// A DOS path as diagnostics show it: "\NIGHT\DIR0", "\" for the root.
std::string DosPathText(const DrivePath& path);

// One entry of a host directory as the drive shows it.
struct HostEntry {
    std::string host;  // the host name
    std::string dos;   // its DOS name
    bool directory = false;
    std::uint64_t size = 0;
};

// Lists the host directory `dir` (relative to `root`) in ascending DOS name order, without
// dot-files and without entries that are neither files nor directories (a symbolic link
// counts as what it leads to, and as nothing when that lies outside the root). 76 when `dir`
// cannot be read; `dos_dir` names it in the status.
Status ListHostDirectory(int root, const std::string& dir, const DrivePath& dos_dir,
                         std::vector<HostEntry>& entries);

// Finds the host entry with DOS name `name` in the host directory `dir`. `exists` is false
// when there is none; the status fails only when `dir` cannot be read.
Status FindHostEntry(int root, const std::string& dir, const DrivePath& dos_dir,
                     const std::string& name, HostEntry& found, bool& exists);

// The host path below `root` of the directory `dir`; 76 when it is missing.
Status ResolveHostDirectory(int root, const DrivePath& dir, std::string& host);

// Where a DOS name is on a host drive: the drive's root and the name's directory, opened, and
// its entry if it exists.
struct HostPlace {
    HostFd root;
    std::string parent_host;  // the directory's host path below the root
    HostFd parent_fd;         // the directory, opened path-only
    HostEntry entry;
    bool exists = false;
};

// Finds `path` below `place.root`; 76 when a directory on the way is missing.
// REQUIRES: `place.root` is open and `path` is not empty.
Status LocateHostName(const DrivePath& path, HostPlace& place);

// The DOS path below the drive root `root` of the host directory `directory` (both host
// paths; symbolic links in them are followed), each component under the DOS name the drive
// shows for it. Ok with an empty path when `directory` is the root itself. 76 when
// `directory` is missing or not below `root`, or a component has no DOS name (a dot-file).
Status DosPathOfHostDirectory(const std::string& root, const std::string& directory,
                              DrivePath& path);

}  // namespace platform
