/*
 * Forks a child that opens the file, reports the outcome through one pipe and then waits on a
 * second one until the parent closes it.
 */
#include "support/other_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"

namespace testing_support {

FileHeldByAnotherProcess::FileHeldByAnotherProcess(const std::string& drive_root,
                                                   const std::string& path,
                                                   std::uint32_t record_length,
                                                   platform::Sharing sharing) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        close(ready[0]);
        close(release[1]);
        platform::FileSystem fs;
        fs.Map('C', platform::MakeHostDrive(drive_root, false));
        platform::RecordFile file;
        const char result = file.Open(fs, path, record_length, sharing).ok() ? 'y' : 'n';
        (void)!write(ready[1], &result, 1);
        // Blocks until the parent's end closes, which also happens when the parent dies.
        char ignored;
        (void)!read(release[0], &ignored, 1);
        // Skips the exit handlers and static destructors inherited from the test program; the
        // system closes the file.
        _exit(0);
    }
    // With this copy left open, the read below would hang if the child died before it reported.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char result = 0;
    held_ = child_ > 0 && read(ready[0], &result, 1) == 1 && result == 'y';
    close(ready[0]);
}

void FileHeldByAnotherProcess::Release() {
    if (child_ <= 0) return;
    // Closing must come before waitpid, as the child exits when its read ends.
    close(release_);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    held_ = false;
}

FileHeldByAnotherProcess::~FileHeldByAnotherProcess() { Release(); }

}  // namespace testing_support
