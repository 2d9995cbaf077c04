// The outcome of an operation on the emulated DOS machine: success, or one of the DOS status
// numbers (53 file not found, 76 path not found, ...) with a detail text for diagnostics.
// Host errors are turned into these numbers in exactly one place, StatusFromErrno().
#pragma once

#include <string>
#include <utility>

namespace platform {

// The status numbers that the platform produces. The installer shows any other number as is.
enum StatusNumber : int {
    Success = 0,
    IllegalFunctionCall = 5,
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

// What an errno value means to a DOS program. `missing` is the number a missing name reports
// in this context (53 for a file, 76 for a directory); `what` names the object for the detail.
Status StatusFromErrno(int error, int missing, const std::string& what);

}  // namespace platform
