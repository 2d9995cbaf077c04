// The lock protocol of host drives: DOS sharing modes as OFD locks that other processes see,
// and the hold on a directory (Drive::LockDirectory) as flock on a descriptor of it.
//
// Sharing modes are locks on bytes far beyond the end of any real file, so they never collide
// with record locks:
//   L: Exclusive holds a write lock, DenyWrite a read lock.
//   R: every DenyNone open holds a read lock.
//   W: every open that may write, but an Exclusive one, holds a read lock.
// Each open takes its locks first and then tests the bytes that it must find free; of two
// opens racing for conflicting modes at least one fails, never both succeed.
#pragma once

#include <memory>

#include "platform/disk/drive.h"
#include "platform/disk/host_calls.h"

namespace platform {

// Puts the sharing mode of an open on `fd`. `writable` is whether the open may write, and
// `lock_writable` whether `fd` admits a write lock. Ok, or 70 when another open conflicts;
// `path` names the file in the status. A host that keeps no such locks has none to respect:
// the open goes ahead.
Status ShareOpenFile(int fd, Sharing sharing, bool writable, bool lock_writable,
                     const DrivePath& path);

// Holds the lock of the directory open on `fd`, exclusively or shared, for as long as `lock`
// lives. A shared hold is taken only for a moment, to test the lock; an exclusive one tries
// again for a moment before it gives up. 70 when another open holds it in a way that
// conflicts; `dir` names the directory in the status.
Status LockHostDirectory(HostFd fd, const DrivePath& dir, bool exclusive,
                         std::unique_ptr<DirectoryLock>& lock);

}  // namespace platform
