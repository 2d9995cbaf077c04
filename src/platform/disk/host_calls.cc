// The direct host calls of the host drives and the pointer to the table in use.
#include "platform/disk/host_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// Returns the descriptor, or -1 with errno set as openat2 left it.
int OpenBeneath(int root, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode comes without a creating flag, so a mode passed for a
    // plain open is dropped.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
        // EINTR is retried without limit, EAGAIN only while `attempt` is below 100; a later EAGAIN
        // goes to the caller.
        if (fd >= 0) return static_cast<int>(fd);
        // The kernel asks for a retry when a rename raced with the lookup.
        if (errno == EINTR || (errno == EAGAIN && attempt < 100)) continue;
        return -1;
    }
}

// The entries match the fields by position. link, rename and replace share one type, so swapping
// them would still compile.
const HostCallTable kDirect = {
    OpenBeneath,
    ::pwrite,
    ::ftruncate,
    ::fsync,
    ::close,
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return ::linkat(from_dir, from, to_dir, to, 0);
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        // An existing `to` makes this fail with EEXIST instead of being overwritten.
        return static_cast<int>(
            syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE));
    },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return ::renameat(from_dir, from, to_dir, to);
    },
    [](int dir, const char* name) { return ::unlinkat(dir, name, 0); },
    [](int dir, const char* name) { return ::mkdirat(dir, name, 0777); },
    [](int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR); },
    ::fchown,
    ::fchmod,
    [](int fd, const void* acl, std::size_t size) {
        if (size != 0) return ::fsetxattr(fd, AccessAclAttribute, acl, size, 0);
        const int result = ::fremovexattr(fd, AccessAclAttribute);
        // With no ACL there, or no support for them, nothing is left to remove, so the -1 becomes
        // 0.
        return result != 0 && (errno == ENODATA || errno == ENOTSUP) ? 0 : result;
    },
};

const HostCallTable* in_use = &kDirect;

}  // namespace

const HostCallTable& DirectHostCalls() { return kDirect; }

const HostCallTable& HostCalls() { return *in_use; }

void UseHostCalls(const HostCallTable* table) { in_use = table != nullptr ? table : &kDirect; }

HostFd::HostFd(HostFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void HostFd::Reset() {
    // Closes through the table in use now, which may differ from the one that opened it.
    if (fd_ >= 0) HostCalls().close(fd_);
    fd_ = -1;
}

}  // namespace platform
