// The mapping of host errno values onto DOS status numbers.
#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

int NumberOf(int error, int missing) {
    switch (error) {
        // The name, or a directory on the way to it, is not there (a symbolic link that
        // leaves the drive counts as missing too).
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case EXDEV:
        case ENAMETOOLONG:
            return missing;
        // The host refuses the operation.
        case EEXIST:
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
        case EMLINK:
        case EINVAL:
        case ENOTSUP:
        case EBADF:
            return PathFileAccessError;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return DiskFull;
        // Another process holds a conflicting lock.
        case EAGAIN:
        case EDEADLK:
        case ENOLCK:
            return PermissionDenied;
        // The medium or the device behind it went away.
        case ENOMEDIUM:
        case ENODEV:
        case ENXIO:
        case ESTALE:
        case ENOTCONN:
        case ESHUTDOWN:
        case EHOSTDOWN:
            return DiskNotReady;
        case EMFILE:
        case ENFILE:
            return TooManyFiles;
        default:
            // EIO, ENOMEM, EINTR, EOVERFLOW and whatever else the host may report.
            return DeviceIoError;
    }
}

}  // namespace

Status StatusFromErrno(int error, int missing, const std::string& what) {
    return Status::Error(NumberOf(error, missing), what + ": " + std::strerror(error));
}

}  // namespace platform
