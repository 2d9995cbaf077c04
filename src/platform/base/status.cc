// The mapping of host errno values, and of names not found, onto DOS status numbers.
#include "platform/base/status.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// The name, or a directory on the way to it, is not there (a symbolic link that leaves the
// drive counts as missing too).
bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV ||
           error == ENAMETOOLONG;
}

int MissingNumber(Operation operation) {
    switch (operation) {
        case Operation::DriveRoot:
            return DiskNotReady;
        case Operation::Directory:
            return PathNotFound;
        case Operation::File:
        case Operation::NewName:
            return FileNotFound;
        case Operation::ImageRead:
            break;
    }
    return DeviceIoError;
}

int NumberOf(int error, Operation operation) {
    if (operation == Operation::ImageRead) return DeviceIoError;
    if (IsMissing(error)) return MissingNumber(operation);
    switch (error) {
        case EEXIST:
            return operation == Operation::NewName ? FileAlreadyExists : PathFileAccessError;
        // The host refuses the operation.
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

Status NotFound(Operation operation, const std::string& what) {
    if (operation == Operation::DriveRoot) {
        return Status::Error(DiskNotReady, what + ": drive not ready");
    }
    return Status::Error(MissingNumber(operation), what + ": not found");
}

Status AlreadyExists(const std::string& what) {
    return Status::Error(FileAlreadyExists, what + ": exists already");
}

Status StatusFromErrno(int error, Operation operation, const std::string& what) {
    if (operation == Operation::DriveRoot && IsMissing(error)) return NotFound(operation, what);
    return Status::Error(NumberOf(error, operation), what + ": " + std::strerror(error));
}

}  // namespace platform
