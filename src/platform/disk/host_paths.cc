// Host paths of the command line, through stat, realpath and getcwd.
#include "platform/disk/host_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

// Each function works on its own, with no shared state or order of calls. Those that return a
// Status reset their out parameter first, so a failure leaves it empty instead of holding an
// earlier result, and they turn errno into the status before another call can overwrite it.
Status IdentifyHostPath(const std::string& path, FileIdentity& identity) {
    identity = FileIdentity{};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return StatusFromErrno(errno, Operation::File, path);
    identity.kind = S_ISREG(info.st_mode)   ? FileIdentity::File
                    : S_ISDIR(info.st_mode) ? FileIdentity::Directory
                                            : FileIdentity::Other;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.length = static_cast<std::uint64_t>(info.st_size);
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The cast comes before the
    // multiplication so that it is done in 64 bits.
    identity.modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return Status::Ok();
}

Status RealHostPath(const std::string& path, std::string& real) {
    real.clear();
    // Given a null buffer, realpath allocates the result itself, so it is copied and then freed
    // here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return StatusFromErrno(errno, Operation::File, path);
    real = resolved;
    std::free(resolved);
    return Status::Ok();
}

Status HostWorkingDirectory(std::string& directory) {
    directory.clear();
    std::vector<char> buffer(4096);
    // ERANGE means that the path did not fit: the buffer doubles from 4096 to 8192 and so on until
    // it does.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return StatusFromErrno(errno, Operation::Directory, ".");
        buffer.resize(buffer.size() * 2);
    }
    directory = buffer.data();
    return Status::Ok();
}

Status ReadHostFile(const std::string& path, std::size_t most, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return StatusFromErrno(errno, Operation::File, path);
    Status status = Status::Ok();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            status = StatusFromErrno(errno, Operation::File, path);
            break;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Tested after the append, so exactly `most` bytes pass and one more fails; an endless
        // pipe is given up at most one buffer past the limit.
        if (bytes.size() > most) {
            status = Status::Error(IllegalFunctionCall,
                                   path + ": longer than " + std::to_string(most) + " bytes");
            break;
        }
    }
    ::close(fd);
    // A failure part way drops what was already read.
    if (!status.ok()) bytes.clear();
    return status;
}

bool StandardOutputAndErrorMeet() {
    struct stat out, err;
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    // Inode numbers are unique only within one device, so both must match.
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace platform
