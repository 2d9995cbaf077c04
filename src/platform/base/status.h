// The outcome of an operation on the emulated DOS machine: success, or one of the DOS status
// numbers (53 file not found, 76 path not found, ...) with a detail text for diagnostics.
// Host errors are turned into these numbers in exactly one place, StatusFromErrno(), with the
// operation that met them as context; NotFound() reports a name that a drive looked for and did
// not find by the same rule.
#pragma once

#include <string>
#include <utility>

namespace platform {

// The status numbers that the platform produces. The installer shows any other number as is.
enum StatusNumber : int {
    Success = 0,
    IllegalFunctionCall = 5,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    DeviceIoError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    BadRecordNumber = 63,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,  // the medium is damaged (a CD image whose data fails its checks)
    PathFileAccessError = 75,
    PathNotFound = 76,
};

class [[nodiscard]] Status {
  public:
    Status() = default;
    static Status Ok() { return Status(); }
    static Status Error(int code, std::string detail) { return Status(code, std::move(detail)); }

    bool ok() const { return code_ == Success; }
    int code() const { return code_; }
    const std::string& detail() const { return detail_; }

  private:
    Status(int code, std::string detail) : code_(code), detail_(std::move(detail)) {}

    int code_ = Success;
    std::string detail_;
};

// What a drive was doing when it failed. It decides what a missing name reports and what a
// name that is there already means.
enum class Operation {
    DriveRoot,  // reaching a drive's root: when it is missing the drive is not ready (71)
    Directory,  // a directory, or a name made or listed in one: missing 76
    File,       // a file by its name, or an open file: missing 53
    NewName,    // a rename or link to a name that must be free: missing 53, the name taken 58
    ImageRead,  // reading a CD image's file: whatever the host says, a device I/O error (57)
};

// The name `what` that `operation` looked for and did not find.
Status NotFound(Operation operation, const std::string& what);
// The name `what` that was to be made is there already (58).
Status AlreadyExists(const std::string& what);

// What the errno value `error` means to a DOS program when `operation` met it; `what` names
// the object for the detail.
Status StatusFromErrno(int error, Operation operation, const std::string& what);

}  // namespace platform
