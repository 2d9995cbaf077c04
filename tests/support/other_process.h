// Another process that holds a file open with a sharing mode, as a running BBS node or a
// second installer would, until the object is destroyed or Release() is called.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/disk/drive.h"

namespace testing_support {

class FileHeldByAnotherProcess {
  public:
    // Forks a process that maps `drive_root` as drive C and opens `path` (a DOS path on C) as
    // a record file of `record_length` bytes with `sharing`. Returns when the file is open;
    // IsHeld() tells whether the open succeeded.
    FileHeldByAnotherProcess(const std::string& drive_root, const std::string& path,
                             std::uint32_t record_length, platform::Sharing sharing);
    ~FileHeldByAnotherProcess();
    FileHeldByAnotherProcess(const FileHeldByAnotherProcess&) = delete;
    FileHeldByAnotherProcess& operator=(const FileHeldByAnotherProcess&) = delete;

    bool IsHeld() const { return held_; }
    void Release();

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

}  // namespace testing_support
