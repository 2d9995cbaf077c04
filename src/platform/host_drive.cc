// A drive on a host directory. Every path is opened with openat2(RESOLVE_BENEATH) relative to
// a descriptor of the drive's root, so neither ".." nor a symbolic link can lead outside it;
// operations on names (unlink, rename, link, mkdir) act on a single name inside a directory
// opened that way. DOS names are found by trying the upper-case name first and otherwise by
// listing the directory and assigning the DOS names of its entries (dos_names.h).
//
// Sharing modes are OFD locks on bytes far beyond the end of any real file, so they never
// collide with record locks and other processes see them:
//   L: Exclusive holds a write lock, DenyWrite a read lock.
//   R: every DenyNone open holds a read lock.
//   W: every open that may write, but an Exclusive one, holds a read lock.
// Each open takes its locks first and then tests the bytes that it must find free; of two
// opens racing for conflicting modes at least one fails, never both succeed.
#include "platform/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "platform/dos_names.h"
#include "platform/fault_injection.h"

namespace platform {

namespace {

// ---------------------------------------------------------------------------------------------
// Host I/O. Every host call that creates or changes a file or a name goes through this table
// and nowhere else, so that a test can put a fault between the program and the host here.

int OpenBeneath(int root, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // The kernel asks for a retry when a rename raced with the lookup.
        if (errno == EINTR || (errno == EAGAIN && attempt < 100)) continue;
        return -1;
    }
}

struct HostIo {
    int (*open_beneath)(int root, const char* path, int flags, mode_t mode);
    ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*link)(int from_dir, const char* from, int to_dir, const char* to);
    int (*rename)(int from_dir, const char* from, int to_dir, const char* to);  // no replace
    int (*replace)(int from_dir, const char* from, int to_dir, const char* to);
    int (*unlink)(int dir, const char* name);
    int (*mkdir)(int dir, const char* name);
};

const HostIo kHostIo = {
    OpenBeneath,
    ::pwrite,
    ::ftruncate,
    ::fsync,
    ::close,
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return ::linkat(from_dir, from, to_dir, to, 0);
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return static_cast<int>(
            syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE));
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return ::renameat(from_dir, from, to_dir, to);
    },
    [](int dir, const char* name) { return ::unlinkat(dir, name, 0); },
    [](int dir, const char* name) { return ::mkdirat(dir, name, 0777); },
};

// ---------------------------------------------------------------------------------------------
// Fault injection (fault_injection.h): the same table, with every call that changes a file
// counted and the armed fault put in its place.

// The shutdown ioctl of ext4 (and of the file systems that share its number), and its flag
// that drops what the log holds, as a power cut does.
constexpr unsigned long ShutdownIoctl = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t ShutdownNoLogFlush = 2;

struct FaultState {
    FaultPlan plan;
    long calls = 0;
    std::set<int> writable;  // descriptors open for writing: their close counts
    // Under a PowerCut plan: for every file changed since its last flush, a descriptor of it
    // and its bytes as they were at that flush.
    struct Kept {
        int fd = -1;
        std::string bytes;
    };
    std::map<std::pair<dev_t, ino_t>, Kept> kept;
    bool report_at_exit = false;
};
FaultState faults;

// Every kept file back to its flushed bytes, with raw host calls.
void LoseUnflushedWrites() {
    for (auto& [key, kept] : faults.kept) {
        if (::ftruncate(kept.fd, 0) != 0) continue;
        std::size_t done = 0;
        while (done < kept.bytes.size()) {
            const ssize_t n = ::pwrite(kept.fd, kept.bytes.data() + done,
                                       kept.bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(kept.fd);
    }
    faults.kept.clear();
}

[[noreturn]] void Die() {
    raise(SIGKILL);
    _exit(137);
}

// Counts a call on (or beside) the descriptor `fd`. True when the call is to go ahead; false
// with errno set when it is to fail instead.
bool Admit(int fd) {
    ++faults.calls;
    if (faults.plan.kind == FaultKind::Slow) {
        timespec pause{faults.plan.at / 1000, (faults.plan.at % 1000) * 1000000};
        nanosleep(&pause, nullptr);  // a signal ends the wait early
        return true;
    }
    if (faults.plan.kind == FaultKind::Count || faults.calls != faults.plan.at) return true;
    switch (faults.plan.kind) {
        case FaultKind::Kill:
            Die();
        case FaultKind::PowerCut:
            LoseUnflushedWrites();
            Die();
        case FaultKind::Shutdown: {
            // The descriptor may be a path-only one, which takes no ioctl: opened anew.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            const int any = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
            std::uint32_t flags = ShutdownNoLogFlush;
            ioctl(any, ShutdownIoctl, &flags);
            Die();
        }
        case FaultKind::DiskFull:
            errno = ENOSPC;
            return false;
        case FaultKind::IoError:
            errno = EIO;
            return false;
        default:
            return true;
    }
}

// Under a PowerCut plan, keeps the bytes of the file of `fd` as they are before it changes,
// unless they are kept already (changed since the last flush).
void KeepBeforeChange(int fd) {
    if (faults.plan.kind != FaultKind::PowerCut) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (faults.kept.count(key) != 0) return;
    FaultState::Kept kept;
    // A descriptor of its own, not a duplicate: a duplicate would keep the sharing locks of
    // this open held after the program closes it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    kept.fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (kept.fd < 0) return;
    kept.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < kept.bytes.size()) {
        const ssize_t n = ::pread(fd, kept.bytes.data() + got, kept.bytes.size() - got,
                                  static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    kept.bytes.resize(got);
    faults.kept.emplace(key, std::move(kept));
}

// A flushed file keeps what it holds now.
void Flushed(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const auto found = faults.kept.find(std::make_pair(st.st_dev, st.st_ino));
    if (found == faults.kept.end()) return;
    ::close(found->second.fd);
    faults.kept.erase(found);
}

constexpr int WritingFlags = O_CREAT | O_WRONLY | O_RDWR | O_TRUNC;

const HostIo kFaultyIo = {
    [](int root, const char* path, int flags, mode_t mode) {
        if ((flags & WritingFlags) == 0) return kHostIo.open_beneath(root, path, flags, mode);
        if (!Admit(root)) return -1;
        const int fd = kHostIo.open_beneath(root, path, flags, mode);
        if (fd >= 0) faults.writable.insert(fd);
        return fd;
    },
    [](int fd, const void* bytes, std::size_t count, off_t offset) -> ssize_t {
        if (!Admit(fd)) return -1;
        KeepBeforeChange(fd);
        return kHostIo.pwrite(fd, bytes, count, offset);
    },
    [](int fd, off_t length) {
        if (!Admit(fd)) return -1;
        KeepBeforeChange(fd);
        return kHostIo.ftruncate(fd, length);
    },
    [](int fd) {
        if (!Admit(fd)) return -1;
        const int result = kHostIo.fsync(fd);
        if (result == 0) Flushed(fd);
        return result;
    },
    [](int fd) {
        if (faults.writable.erase(fd) == 0) return kHostIo.close(fd);
        const bool admitted = Admit(fd);
        const int error = errno;
        kHostIo.close(fd);  // the descriptor is gone whatever close reports
        errno = error;
        return admitted ? 0 : -1;
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return Admit(from_dir) ? kHostIo.link(from_dir, from, to_dir, to) : -1;
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return Admit(from_dir) ? kHostIo.rename(from_dir, from, to_dir, to) : -1;
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return Admit(from_dir) ? kHostIo.replace(from_dir, from, to_dir, to) : -1;
    },
    [](int dir, const char* name) { return Admit(dir) ? kHostIo.unlink(dir, name) : -1; },
    [](int dir, const char* name) { return Admit(dir) ? kHostIo.mkdir(dir, name) : -1; },
};

const HostIo* io = &kHostIo;

const HostIo& Io() { return *io; }

extern "C" void ReportChangingCalls() {
    std::fprintf(stderr, "zapok: %ld host calls changed files\n", faults.calls);
}

}  // namespace

void ArmFaults(FaultPlan plan) {
    DisarmFaults();
    faults.plan = plan;
    io = &kFaultyIo;
}

void DisarmFaults() {
    io = &kHostIo;
    for (auto& [key, kept] : faults.kept) ::close(kept.fd);
    faults.kept.clear();
    faults.writable.clear();
    faults.calls = 0;
    faults.plan = FaultPlan{};
}

long ChangingCalls() { return faults.calls; }

bool ParseFaultPlan(const std::string& text, FaultPlan& plan, std::string& error) {
    static const std::pair<const char*, FaultKind> kinds[] = {
        {"kill", FaultKind::Kill},      {"powercut", FaultKind::PowerCut},
        {"shutdown", FaultKind::Shutdown}, {"enospc", FaultKind::DiskFull},
        {"eio", FaultKind::IoError},    {"slow", FaultKind::Slow},
    };
    plan = FaultPlan{};
    if (text == "count") return true;
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    for (const auto& [kind_name, kind] : kinds) {
        if (name != kind_name || colon == std::string::npos) continue;
        char* end = nullptr;
        const long at = std::strtol(text.c_str() + colon + 1, &end, 10);
        if (end != text.c_str() + colon + 1 && *end == '\0' && at >= 1) {
            plan = FaultPlan{kind, at};
            return true;
        }
    }
    error = "bad ZAPOK_FAULT '" + text +
            "': expected count, or kill, powercut, shutdown, enospc, eio or slow, a colon and "
            "a number from 1";
    return false;
}

bool ArmFaultsFromEnvironment(std::string& error) {
    const char* value = std::getenv("ZAPOK_FAULT");
    if (value == nullptr || *value == '\0') return true;
    FaultPlan plan;
    if (!ParseFaultPlan(value, plan, error)) return false;
    ArmFaults(plan);
    if (plan.kind == FaultKind::Count && !faults.report_at_exit) {
        faults.report_at_exit = std::atexit(ReportChangingCalls) == 0;
    }
    return true;
}

namespace {

// ---------------------------------------------------------------------------------------------

// An owned host descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) Io().close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::string Join(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

const char* HostPath(const std::string& relative) {
    return relative.empty() ? "." : relative.c_str();
}

std::string DosText(const DrivePath& path) {
    std::string text = "\\";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += "\\";
        text += path[i];
    }
    return text;
}

Status Missing(int code, const DrivePath& path) {
    return Status::Error(code, DosText(path) + ": not found");
}

Status Refused(const DrivePath& path, const char* why) {
    return Status::Error(PathFileAccessError, DosText(path) + ": " + why);
}

// One entry of a host directory as the drive shows it.
struct HostEntry {
    std::string host;  // the host name
    std::string dos;   // its DOS name
    bool directory = false;
    std::uint64_t size = 0;
};

// The type and size of the entry `name` of the directory `dir` (relative to `root`). False for
// anything but an ordinary file or a directory, and for a symbolic link that leads nowhere or
// outside the root.
bool StatEntry(int root, int dir_fd, const std::string& dir, const std::string& name,
               bool& directory, std::uint64_t& size) {
    struct stat st {};
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        Fd target(Io().open_beneath(root, Join(dir, name).c_str(), O_PATH, 0));
        if (!target.valid() || fstat(target.get(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    directory = S_ISDIR(st.st_mode);
    size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

// Lists the host directory `dir` (relative to `root`) in ascending DOS name order, without
// dot-files and without entries that are neither files nor directories.
Status ListHost(int root, const std::string& dir, const DrivePath& dos_dir,
                std::vector<HostEntry>& entries) {
    entries.clear();
    const int fd = Io().open_beneath(root, HostPath(dir), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return StatusFromErrno(errno, PathNotFound, DosText(dos_dir));
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        Io().close(fd);
        return StatusFromErrno(error, PathNotFound, DosText(dos_dir));
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    const int error = errno;
    std::sort(names.begin(), names.end());
    std::vector<HostEntry> found;
    for (const std::string& name : names) {
        HostEntry entry;
        if (StatEntry(root, dirfd(stream), dir, name, entry.directory, entry.size)) {
            entry.host = name;
            found.push_back(std::move(entry));
        }
    }
    closedir(stream);
    if (error != 0) return StatusFromErrno(error, PathNotFound, DosText(dos_dir));
    std::vector<std::string> hosts;
    for (const HostEntry& entry : found) hosts.push_back(entry.host);
    const std::vector<std::string> dos = AssignDosNames(hosts);
    for (std::size_t i = 0; i < found.size(); ++i) found[i].dos = dos[i];
    std::sort(found.begin(), found.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.dos < b.dos; });
    entries = std::move(found);
    return Status::Ok();
}

// Finds the host entry with DOS name `name` in the host directory `dir`. `exists` is false
// when there is none; the status fails only when `dir` cannot be read.
Status FindEntry(int root, const std::string& dir, const DrivePath& dos_dir,
                 const std::string& name, HostEntry& found, bool& exists) {
    exists = false;
    if (!IsDosName(name)) return Status::Ok();
    // The upper-case spelling of a name comes first in byte order among its spellings, so a
    // host entry of exactly that name always owns the DOS name.
    struct stat st {};
    Fd direct(Io().open_beneath(root, Join(dir, name).c_str(), O_PATH, 0));
    if (direct.valid() && fstat(direct.get(), &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        found.host = name;
        found.dos = name;
        found.directory = S_ISDIR(st.st_mode);
        found.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        exists = true;
        return Status::Ok();
    }
    std::vector<HostEntry> entries;
    Status status = ListHost(root, dir, dos_dir, entries);
    if (!status.ok()) return status;
    for (HostEntry& entry : entries) {
        if (entry.dos == name) {
            found = std::move(entry);
            exists = true;
            break;
        }
    }
    return Status::Ok();
}

// The sharing locks (see the top of this file).
constexpr off_t kLockBase = LLONG_MAX - 16;
constexpr off_t kShareByte = kLockBase;
constexpr off_t kReaderByte = kLockBase + 1;
constexpr off_t kWriterByte = kLockBase + 2;

// Takes a lock on `byte`. True when it is held, or when the host keeps no such locks (then
// there is nothing to respect either); false with errno set on a conflict.
bool TakeLock(int fd, off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
}

// True when another open holds a lock on `byte` that conflicts with a lock of `type`.
bool HeldByOther(int fd, off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

// Puts the sharing mode of an open on `fd`. `writable` is whether the open may write, and
// `lock_writable` whether `fd` admits a write lock. Ok, or 70 when another open conflicts.
Status Share(int fd, Sharing sharing, bool writable, bool lock_writable, const DrivePath& path) {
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
        return Status::Error(PermissionDenied, DosText(path) + ": in use by another program");
    }
    return Status::Ok();
}

// The identity of the open `fd` (a descriptor of any kind, O_PATH included), without reading
// the file. Whether it may be replaced comes from its attributes (immutable, append-only) and,
// for a directory, from whether names may be changed in it.
Status IdentityOf(int fd, FileIdentity& identity, const std::string& what) {
    identity = FileIdentity{};
    struct stat st {};
    if (fstat(fd, &st) != 0) return StatusFromErrno(errno, FileNotFound, what);
    identity.kind = S_ISREG(st.st_mode)   ? FileIdentity::File
                    : S_ISDIR(st.st_mode) ? FileIdentity::Directory
                                          : FileIdentity::Other;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    identity.modified =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (identity.kind == FileIdentity::Other) return Status::Ok();
    // The attributes take a descriptor that is open for reading: a path-only one is opened
    // anew. A file that cannot be opened so keeps attributes nobody can tell.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int readable = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (readable >= 0) {
        int flags = 0;
        if (ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
            identity.replaceable = false;
        }
        ::close(readable);
    }
    if (identity.kind == FileIdentity::Directory &&
        faccessat(AT_FDCWD, self.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        identity.replaceable = false;
    }
    return Status::Ok();
}

// The hold of Drive::LockDirectory on a host directory: flock on a descriptor of it.
class HostDirectoryLock : public DirectoryLock {
public:
    explicit HostDirectoryLock(Fd fd) : fd_(std::move(fd)) {}

private:
    Fd fd_;
};

class HostFileHandle : public FileHandle {
public:
    HostFileHandle(Fd fd, bool writable, std::string what)
        : fd_(std::move(fd)), writable_(writable), what_(std::move(what)) {}

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
        got = 0;
        while (got < buffer.size()) {
            const ssize_t n = pread(fd_.get(), buffer.data() + got, buffer.size() - got,
                                    static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                return StatusFromErrno(errno, FileNotFound, what_);
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return Status::Ok();
    }

    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (!writable_) return Status::Error(PathFileAccessError, what_ + ": read only");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = Io().pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                          static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return StatusFromErrno(errno, FileNotFound, what_);
            }
            if (n == 0) return StatusFromErrno(ENOSPC, FileNotFound, what_);
            done += static_cast<std::size_t>(n);
        }
        return Status::Ok();
    }

    Status Length(std::uint64_t& length) override {
        struct stat st {};
        if (fstat(fd_.get(), &st) != 0) return StatusFromErrno(errno, FileNotFound, what_);
        length = static_cast<std::uint64_t>(st.st_size);
        return Status::Ok();
    }

    Status Truncate(std::uint64_t length) override {
        if (!writable_) return Status::Error(PathFileAccessError, what_ + ": read only");
        while (Io().ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) return StatusFromErrno(errno, FileNotFound, what_);
        }
        return Status::Ok();
    }

    Status Sync() override {
        if (!writable_) return Status::Ok();
        if (Io().fsync(fd_.get()) != 0) return StatusFromErrno(errno, FileNotFound, what_);
        return Status::Ok();
    }

    // The page cache starts writing the file out now, so that the disk works while the program
    // goes on; without it, a file system such as ext4 holds the pages until a flush or its
    // timer, and a flush of many files at the end waits for all of them at once.
    void StartWriteOut() override {
        if (writable_) (void)sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    Status Identify(FileIdentity& identity) override {
        return IdentityOf(fd_.get(), identity, what_);
    }

private:
    Fd fd_;
    bool writable_;
    std::string what_;
};

class HostDrive : public Drive {
public:
    HostDrive(std::string root, bool cd_rom) : root_(std::move(root)), cd_rom_(cd_rom) {}

    bool IsCdRom() const override { return cd_rom_; }

    Status Ready() override {
        Fd root;
        return OpenRoot(root);
    }

    Status CheckDirectory(const DrivePath& dir) override {
        Fd root;
        std::string host;
        Status status = OpenRoot(root);
        if (status.ok()) status = ResolveDirectory(root.get(), dir, host);
        return status;
    }

    Status List(const DrivePath& dir, std::vector<DirEntry>& entries) override {
        entries.clear();
        Fd root;
        std::string host;
        Status status = OpenRoot(root);
        if (status.ok()) status = ResolveDirectory(root.get(), dir, host);
        std::vector<HostEntry> found;
        if (status.ok()) status = ListHost(root.get(), host, dir, found);
        if (!status.ok()) return status;
        for (const HostEntry& entry : found) {
            entries.push_back(DirEntry{entry.dos, entry.directory, entry.size});
        }
        return Status::Ok();
    }

    Status MakeDirectory(const DrivePath& dir) override {
        if (dir.empty()) return Refused(dir, "exists");
        Place place;
        Status status = Locate(dir, place);
        if (!status.ok()) return status;
        if (place.exists) return Refused(dir, "exists");
        if (cd_rom_) return Refused(dir, "read-only drive");
        if (!IsDosName(dir.back())) return Refused(dir, "not a valid name");
        if (Io().mkdir(place.parent_fd.get(), dir.back().c_str()) != 0) {
            return StatusFromErrno(errno, PathNotFound, DosText(dir));
        }
        return Status::Ok();
    }

    Status RemoveFile(const DrivePath& file) override {
        Place place;
        Status status = Locate(file, place);
        if (!status.ok()) return status;
        if (!place.exists) return Missing(FileNotFound, file);
        if (place.entry.directory) return Refused(file, "is a directory");
        if (cd_rom_) return Refused(file, "read-only drive");
        if (Io().unlink(place.parent_fd.get(), place.entry.host.c_str()) != 0) {
            return StatusFromErrno(errno, FileNotFound, DosText(file));
        }
        return Status::Ok();
    }

    Status Rename(const DrivePath& from, const DrivePath& to) override {
        return Rename(from, to, Io().rename, "rename");
    }

    Status Link(const DrivePath& from, const DrivePath& to) override {
        return Rename(from, to, Io().link, "link");
    }

    Status Replace(const DrivePath& from, const DrivePath& to) override {
        Place source;
        Place target;
        Status status = LocatePair(from, to, source, target);
        if (!status.ok()) return status;
        if (target.exists && target.entry.directory) return Refused(to, "is a directory");
        if (cd_rom_) return Refused(from, "read-only drive");
        // An existing file is replaced under its own host name, which may differ in case.
        const std::string name = target.exists ? target.entry.host : to.back();
        if (!target.exists && !IsDosName(name)) return Refused(to, "not a valid name");
        if (Io().replace(source.parent_fd.get(), source.entry.host.c_str(),
                         target.parent_fd.get(), name.c_str()) != 0) {
            return StatusFromErrno(errno, FileNotFound,
                                   "replace " + DosText(from) + " " + DosText(to));
        }
        return Status::Ok();
    }

    Status SyncDirectory(const DrivePath& dir) override {
        if (cd_rom_) return Refused(dir, "read-only drive");
        Fd fd;
        Status status = OpenDirectory(dir, fd);
        if (!status.ok()) return status;
        if (Io().fsync(fd.get()) != 0) return StatusFromErrno(errno, PathNotFound, DosText(dir));
        return Status::Ok();
    }

    Status Open(const DrivePath& file, OpenMode mode, Sharing sharing,
                std::unique_ptr<FileHandle>& handle) override {
        handle.reset();
        if (file.empty()) return Refused(file, "is a directory");
        Place place;
        Status status = Locate(file, place);
        if (!status.ok()) return status;
        if (place.exists && place.entry.directory) return Refused(file, "is a directory");
        if (!place.exists && mode == OpenMode::ReadExisting) return Missing(FileNotFound, file);
        // A CD-ROM opens an existing file for reading whatever the mode asks, as DOS falls
        // back to reading on a read-only medium; writing through it then fails.
        if (cd_rom_ &&
            (!place.exists || mode == OpenMode::ReadWriteTruncate || mode == OpenMode::CreateNew)) {
            return Refused(file, "read-only drive");
        }
        if (place.exists && mode == OpenMode::CreateNew) {
            return Status::Error(FileAlreadyExists, DosText(file) + ": exists already");
        }
        if (!place.exists && !IsDosName(file.back())) return Refused(file, "not a valid name");
        const bool writable = mode != OpenMode::ReadExisting && !cd_rom_;
        const std::string host =
            Join(place.parent_host, place.exists ? place.entry.host : file.back());
        // An exclusive reader opens for writing too where it may, so that its lock can be a
        // write lock that excludes every other open.
        bool lock_writable = writable;
        int fd = -1;
        if (writable) {
            // A new file is created by this open or not at all: a name that has come meanwhile
            // is not written through.
            const int exclusive = mode == OpenMode::CreateNew ? O_EXCL : 0;
            fd = Io().open_beneath(place.root.get(), host.c_str(), O_RDWR | O_CREAT | exclusive,
                                   0666);
        } else {
            if (sharing == Sharing::Exclusive && !cd_rom_) {
                fd = Io().open_beneath(place.root.get(), host.c_str(), O_RDWR, 0);
                lock_writable = fd >= 0;
            }
            if (fd < 0) fd = Io().open_beneath(place.root.get(), host.c_str(), O_RDONLY, 0);
        }
        if (fd < 0) return StatusFromErrno(errno, FileNotFound, DosText(file));
        Fd owned(fd);
        status = Share(fd, sharing, writable, lock_writable, file);
        if (!status.ok()) return status;
        // Emptied only once the locks are held, so a file that another program holds is
        // never cut.
        if (mode == OpenMode::ReadWriteTruncate) {
            while (Io().ftruncate(fd, 0) != 0) {
                if (errno != EINTR) return StatusFromErrno(errno, FileNotFound, DosText(file));
            }
        }
        handle = std::make_unique<HostFileHandle>(std::move(owned), writable, DosText(file));
        return Status::Ok();
    }

    Status Identify(const DrivePath& path, FileIdentity& identity) override {
        identity = FileIdentity{};
        if (path.empty()) {
            Fd root;
            Status status = OpenRoot(root);
            if (!status.ok()) return status;
            return IdentityOf(root.get(), identity, DosText(path));
        }
        Place place;
        Status status = Locate(path, place);
        if (!status.ok()) return status;
        if (!place.exists) {
            // Something the drive does not show as a file or directory (a device, a pipe, a
            // link that leads nowhere or outside the drive) may still hold the name.
            struct stat st {};
            if (fstatat(place.parent_fd.get(), path.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
                0) {
                identity.kind = FileIdentity::Other;
            }
            return Status::Ok();
        }
        Fd fd(Io().open_beneath(place.root.get(), Join(place.parent_host, place.entry.host).c_str(),
                                O_PATH, 0));
        if (!fd.valid()) return StatusFromErrno(errno, FileNotFound, DosText(path));
        return IdentityOf(fd.get(), identity, DosText(path));
    }

    Status LockDirectory(const DrivePath& dir, bool exclusive,
                         std::unique_ptr<DirectoryLock>& lock) override {
        lock.reset();
        Fd fd;
        Status status = OpenDirectory(dir, fd);
        if (!status.ok()) return status;
        // A shared hold is taken only for a moment, to test the lock: an exclusive one tries
        // again for a moment before it gives up.
        for (int attempt = 1;; ++attempt) {
            if (flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            // A host that keeps no such locks has none to respect either.
            if (errno != EWOULDBLOCK) break;
            if (!exclusive || attempt == 5) {
                return Status::Error(PermissionDenied,
                                     DosText(dir) + ": locked by another program");
            }
            timespec pause{0, 10 * 1000000};
            nanosleep(&pause, nullptr);
        }
        lock = std::make_unique<HostDirectoryLock>(std::move(fd));
        return Status::Ok();
    }

private:
    // Where a DOS name is: its directory, opened, and its entry if it exists.
    struct Place {
        Fd root;
        std::string parent_host;  // the directory's host path below the root
        Fd parent_fd;
        HostEntry entry;
        bool exists = false;
    };

    Status OpenRoot(Fd& root) const {
        root = Fd(open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.valid()) return Status::Ok();
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return Status::Error(DiskNotReady, root_ + ": drive not ready");
        }
        return StatusFromErrno(error, DiskNotReady, root_);
    }

    // The host path below the root of the directory `dir`; 76 when it is missing.
    Status ResolveDirectory(int root, const DrivePath& dir, std::string& host) const {
        host.clear();
        for (std::size_t i = 0; i < dir.size(); ++i) {
            const DrivePath dos_dir(dir.begin(), dir.begin() + static_cast<long>(i));
            HostEntry entry;
            bool exists = false;
            Status status = FindEntry(root, host, dos_dir, dir[i], entry, exists);
            if (!status.ok()) return status;
            if (!exists || !entry.directory) {
                return Missing(PathNotFound,
                               DrivePath(dir.begin(), dir.begin() + static_cast<long>(i) + 1));
            }
            host = Join(host, entry.host);
        }
        return Status::Ok();
    }

    // The directory `dir`, opened for reading; 76 when it is missing.
    Status OpenDirectory(const DrivePath& dir, Fd& fd) const {
        Fd root;
        std::string host;
        Status status = OpenRoot(root);
        if (status.ok()) status = ResolveDirectory(root.get(), dir, host);
        if (!status.ok()) return status;
        fd = Fd(Io().open_beneath(root.get(), HostPath(host), O_RDONLY | O_DIRECTORY, 0));
        if (!fd.valid()) return StatusFromErrno(errno, PathNotFound, DosText(dir));
        return Status::Ok();
    }

    // REQUIRES: `path` is not empty.
    Status Locate(const DrivePath& path, Place& place) const {
        Status status = OpenRoot(place.root);
        const DrivePath parent(path.begin(), path.end() - 1);
        if (status.ok()) status = ResolveDirectory(place.root.get(), parent, place.parent_host);
        if (status.ok()) {
            status = FindEntry(place.root.get(), place.parent_host, parent, path.back(),
                               place.entry, place.exists);
        }
        if (!status.ok()) return status;
        place.parent_fd = Fd(Io().open_beneath(place.root.get(), HostPath(place.parent_host),
                                               O_PATH | O_DIRECTORY, 0));
        if (!place.parent_fd.valid()) return StatusFromErrno(errno, PathNotFound, DosText(parent));
        return Status::Ok();
    }

    // The places of the two names of a rename, a link or a replacement; 53 when `from` is
    // missing.
    Status LocatePair(const DrivePath& from, const DrivePath& to, Place& source, Place& target) {
        if (from.empty()) return Refused(from, "is the root");
        if (to.empty()) return Refused(to, "is the root");
        Status status = Locate(from, source);
        if (status.ok()) status = Locate(to, target);
        if (!status.ok()) return status;
        if (!source.exists) return Missing(FileNotFound, from);
        return Status::Ok();
    }

    // A rename, or with `link` a hard link: `to` gets the DOS name in upper case.
    Status Rename(const DrivePath& from, const DrivePath& to,
                  int (*operation)(int, const char*, int, const char*), const char* what) {
        Place source;
        Place target;
        Status status = LocatePair(from, to, source, target);
        if (!status.ok()) return status;
        if (target.exists) {
            return Status::Error(FileAlreadyExists, DosText(to) + ": exists already");
        }
        if (cd_rom_) return Refused(from, "read-only drive");
        if (!IsDosName(to.back())) return Refused(to, "not a valid name");
        if (operation(source.parent_fd.get(), source.entry.host.c_str(), target.parent_fd.get(),
                      to.back().c_str()) != 0) {
            const int error = errno;
            if (error == EEXIST) {
                return Status::Error(FileAlreadyExists, DosText(to) + ": exists already");
            }
            return StatusFromErrno(error, FileNotFound,
                                   std::string(what) + " " + DosText(from) + " " + DosText(to));
        }
        return Status::Ok();
    }

    std::string root_;
    bool cd_rom_;
};

}  // namespace

std::unique_ptr<Drive> MakeHostDrive(const std::string& root, bool cd_rom) {
    return std::make_unique<HostDrive>(root, cd_rom);
}

Status DosPathOfHostDirectory(const std::string& root, const std::string& directory,
                              DrivePath& path) {
    path.clear();
    char* real_root = realpath(root.c_str(), nullptr);
    char* real_dir = realpath(directory.c_str(), nullptr);
    std::string base = real_root != nullptr ? real_root : "";
    std::string below = real_dir != nullptr ? real_dir : "";
    std::free(real_root);
    std::free(real_dir);
    if (base.empty() || below.empty()) {
        return Status::Error(PathNotFound, directory + ": not found");
    }
    if (base != "/") base += "/";
    if (below + "/" == base) return Status::Ok();
    if (below.compare(0, base.size(), base) != 0) {
        return Status::Error(PathNotFound, directory + ": not below " + root);
    }
    below.erase(0, base.size());
    Fd root_fd(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return StatusFromErrno(errno, PathNotFound, root);
    std::string host;
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        const std::string name = below.substr(start, end - start);
        std::vector<HostEntry> entries;
        Status status = ListHost(root_fd.get(), host, path, entries);
        if (!status.ok()) return status;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const HostEntry& e) {
            return e.host == name && e.directory;
        });
        if (entry == entries.end()) {
            return Status::Error(PathNotFound, directory + ": no DOS name for " + name);
        }
        path.push_back(entry->dos);
        host = Join(host, name);
        start = end + 1;
    }
    return Status::Ok();
}

}  // namespace platform
