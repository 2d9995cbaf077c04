// Fault injection: a host-call table of its own that counts every call that changes a file and
// puts the armed fault in the place of the chosen one, and ZAPOK_FAULT read into a plan. Linked
// into the tests and into the test build of the program only.
#include "testaids/fault_injection.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "platform/disk/host_calls.h"

namespace platform {

namespace {

// The shutdown ioctl of ext4 (and of the file systems that share its number), and its flag
// that drops what the log holds, as a power cut does.
constexpr unsigned long ShutdownIoctl = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t ShutdownNoLogFlush = 2;

struct FaultState {
    FaultPlan plan;
    long calls = 0;
    std::set<int> writable;  // descriptors open for writing: their close counts
    std::set<int> journal;   // those of them open on the journal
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
            const ssize_t n = ::pwrite(kept.fd, kept.bytes.data() + done, kept.bytes.size() - done,
                                       static_cast<off_t>(done));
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
        const ssize_t n =
            ::pread(fd, kept.bytes.data() + got, kept.bytes.size() - got, static_cast<off_t>(got));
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

const HostCallTable& Host() { return DirectHostCalls(); }

const HostCallTable kFaulty = {
    [](int root, const char* path, int flags, mode_t mode) {
        if ((flags & WritingFlags) == 0) return Host().open_beneath(root, path, flags, mode);
        if (!Admit(root)) return -1;
        const int fd = Host().open_beneath(root, path, flags, mode);
        if (fd >= 0) faults.writable.insert(fd);
        if (fd >= 0 && std::string_view(path).ends_with("ZAPOK.JNL")) faults.journal.insert(fd);
        return fd;
    },
    [](int fd, const void* bytes, std::size_t count, off_t offset) -> ssize_t {
        if (!Admit(fd)) return -1;
        if (faults.plan.broken == BrokenCommit::NoJournal && faults.journal.count(fd) != 0) {
            return static_cast<ssize_t>(count);
        }
        KeepBeforeChange(fd);
        return Host().pwrite(fd, bytes, count, offset);
    },
    [](int fd, off_t length) {
        if (!Admit(fd)) return -1;
        KeepBeforeChange(fd);
        return Host().ftruncate(fd, length);
    },
    [](int fd) {
        if (!Admit(fd)) return -1;
        if (faults.plan.broken == BrokenCommit::NoFlush) return 0;
        const int result = Host().fsync(fd);
        if (result == 0) Flushed(fd);
        return result;
    },
    [](int fd) {
        faults.journal.erase(fd);
        if (faults.writable.erase(fd) == 0) return Host().close(fd);
        const bool admitted = Admit(fd);
        const int error = errno;
        Host().close(fd);  // the descriptor is gone whatever close reports
        errno = error;
        return admitted ? 0 : -1;
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return Admit(from_dir) ? Host().link(from_dir, from, to_dir, to) : -1;
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return Admit(from_dir) ? Host().rename(from_dir, from, to_dir, to) : -1;
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return Admit(from_dir) ? Host().replace(from_dir, from, to_dir, to) : -1;
    },
    [](int dir, const char* name) { return Admit(dir) ? Host().unlink(dir, name) : -1; },
    [](int dir, const char* name) { return Admit(dir) ? Host().mkdir(dir, name) : -1; },
    [](int dir, const char* name) { return Admit(dir) ? Host().rmdir(dir, name) : -1; },
    [](int fd, uid_t owner, gid_t group) {
        return Admit(fd) ? Host().fchown(fd, owner, group) : -1;
    },
    [](int fd, mode_t mode) { return Admit(fd) ? Host().fchmod(fd, mode) : -1; },
    [](int fd, const void* acl, std::size_t size) {
        return Admit(fd) ? Host().set_acl(fd, acl, size) : -1;
    },
};

extern "C" void ReportChangingCalls() {
    std::fprintf(stderr, "zapok: %ld host calls changed files\n", faults.calls);
}

}  // namespace

void ArmFaults(FaultPlan plan) {
    DisarmFaults();
    faults.plan = plan;
    UseHostCalls(&kFaulty);
}

void DisarmFaults() {
    UseHostCalls(nullptr);
    for (auto& [key, kept] : faults.kept) ::close(kept.fd);
    faults.kept.clear();
    faults.writable.clear();
    faults.journal.clear();
    faults.calls = 0;
    faults.plan = FaultPlan{};
}

long ChangingCalls() { return faults.calls; }

bool ParseFaultPlan(const std::string& text, FaultPlan& plan, std::string& error) {
    static const std::pair<const char*, FaultKind> kinds[] = {
        {"kill", FaultKind::Kill},         {"powercut", FaultKind::PowerCut},
        {"shutdown", FaultKind::Shutdown}, {"enospc", FaultKind::DiskFull},
        {"eio", FaultKind::IoError},       {"slow", FaultKind::Slow},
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

}  // namespace platform
