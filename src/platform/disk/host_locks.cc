// The lock protocol of host drives (see host_locks.h).
#include "platform/disk/host_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

#include "platform/disk/host_names.h"

namespace platform {

namespace {

constexpr off_t kLockBase = LLONG_MAX - 16;
constexpr off_t kShareByte = kLockBase;
constexpr off_t kReaderByte = kLockBase + 1;
constexpr off_t kWriterByte = kLockBase + 2;

// A lock of `type` on the one byte `byte`.
struct flock ByteLock(off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

// Takes a lock on `byte`. True when it is held, or when the host keeps no such locks (then
// there is nothing to respect either); false with errno set on a conflict.
bool TakeLock(int fd, off_t byte, short type) {
    struct flock lock = ByteLock(byte, type);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
}

// True when another open holds a lock on `byte` that conflicts with a lock of `type`.
bool HeldByOther(int fd, off_t byte, short type) {
    struct flock lock = ByteLock(byte, type);
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// The hold on a host directory: flock on a descriptor of it, released with the descriptor.
class HostDirectoryLock : public DirectoryLock {
  public:
    explicit HostDirectoryLock(HostFd fd) : fd_(std::move(fd)) {}

  private:
    HostFd fd_;
};

}  // namespace

Status ShareOpenFile(int fd, Sharing sharing, bool writable, bool lock_writable,
                     const DrivePath& path) {
    bool conflict = false;
    switch (sharing) {
        case Sharing::Exclusive:
            conflict = !TakeLock(fd, kShareByte, lock_writable ? F_WRLCK : F_RDLCK) ||
                       HeldByOther(fd, kReaderByte, F_WRLCK) ||
                       HeldByOther(fd, kWriterByte, F_WRLCK);
            break;
        case Sharing::DenyWrite:
            conflict = !TakeLock(fd, kShareByte, F_RDLCK) ||
                       (writable && !TakeLock(fd, kWriterByte, F_RDLCK)) ||
                       HeldByOther(fd, kWriterByte, F_WRLCK);
            break;
        case Sharing::DenyNone:
            conflict = !TakeLock(fd, kReaderByte, F_RDLCK) ||
                       (writable && !TakeLock(fd, kWriterByte, F_RDLCK)) ||
                       HeldByOther(fd, kShareByte, writable ? F_WRLCK : F_RDLCK);
            break;
    }
    if (conflict) {
        return Status::Error(PermissionDenied, DosPathText(path) + ": in use by another program");
    }
    return Status::Ok();
}

Status LockHostDirectory(HostFd fd, const DrivePath& dir, bool exclusive,
                         std::unique_ptr<DirectoryLock>& lock) {
    lock.reset();
    for (int attempt = 1;; ++attempt) {
        if (flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        // A host that keeps no such locks has none to respect either.
        if (errno != EWOULDBLOCK) break;
        if (!exclusive || attempt == 5) {
            return Status::Error(PermissionDenied,
                                 DosPathText(dir) + ": locked by another program");
        }
        timespec pause{0, 10 * 1000000};
        nanosleep(&pause, nullptr);
    }
    lock = std::make_unique<HostDirectoryLock>(std::move(fd));
    return Status::Ok();
}

}  // namespace platform
