// The host calls of the host drives, and the owned descriptor that closes through them. Every
// call that creates or changes a file or a name is made through the table in use, HostCalls(),
// and nowhere else, so that a test aid can put itself between the program and the host at this
// one place (fault_injection.h). The program itself only ever uses the direct calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

struct HostCallTable {
    // openat2 of `path` relative to the directory `root` with RESOLVE_BENEATH, so that
    // neither ".." nor a symbolic link leads outside it. Opens for reading go through here
    // too; only those that may write change a file.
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
    int (*rmdir)(int dir, const char* name);  // an empty directory only
    // The rights of an open file (file_rights.h): fchown, fchmod, and the access ACL set to the
    // `size` bytes at `acl` or, for a size of 0, removed (no ACL to remove is no failure).
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*set_acl)(int fd, const void* acl, std::size_t size);
};

// The extended attribute in which the host keeps a file's access ACL.
inline constexpr char AccessAclAttribute[] = "system.posix_acl_access";

// The calls straight to the host. Each returns what its system call returns, with errno set
// on failure.
const HostCallTable& DirectHostCalls();
// The table the host drives use now: the direct calls unless a test aid put its own in place.
const HostCallTable& HostCalls();
// Puts `table` in use; nullptr puts the direct calls back.
// REQUIRES: `table` lives as long as it is in use.
void UseHostCalls(const HostCallTable* table);

// An owned host descriptor, closed through HostCalls().
class HostFd {
  public:
    HostFd() = default;
    explicit HostFd(int fd) : fd_(fd) {}
    HostFd(HostFd&& other) noexcept;
    HostFd& operator=(HostFd&& other) noexcept;
    ~HostFd() { Reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset();

  private:
    int fd_ = -1;
};

}  // namespace platform
