// The rights of host files: reading them, giving them to a new file, and what a run as this
// process's user can keep of them.
#include "platform/disk/file_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/little_endian.h"
#include "platform/disk/host_calls.h"

namespace platform {

namespace {

// The access ACL as the host stores it: a 4-byte version (2), then entries of 8 bytes, each a
// 2-byte tag, 2 bytes of permission bits and a 4-byte id, little-endian.
constexpr std::size_t AclHeader = 4;
constexpr std::size_t AclEntry = 8;
constexpr std::uint16_t AclGroupObject = 0x04;
constexpr std::uint16_t AclMask = 0x10;

constexpr std::uint32_t PermissionBits = 07777;

// The permission bits of the owning group's entry of `acl`; `fallback` when it has none.
std::uint32_t GroupEntryOf(const std::vector<std::uint8_t>& acl, std::uint32_t fallback) {
    std::uint32_t group = fallback;
    std::uint32_t mask = 7;
    for (std::size_t at = AclHeader; at + AclEntry <= acl.size(); at += AclEntry) {
        const std::uint16_t tag = GetLe<2>(acl, at);
        const std::uint32_t permissions = GetLe<2>(acl, at + 2) & 7u;
        if (tag == AclGroupObject) group = permissions;
        if (tag == AclMask) mask = permissions;
    }
    return group & mask;
}

std::string SelfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The access ACL of `fd`, empty when it has none or the file system keeps none.
Status AclOf(int fd, std::vector<std::uint8_t>& acl, const std::string& what) {
    acl.clear();
    // A path-only descriptor takes no fgetxattr: the file is named through /proc instead.
    const std::string self = SelfPath(fd);
    for (;;) {
        const ssize_t size = getxattr(self.c_str(), AccessAclAttribute, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) return Status::Ok();
            return StatusFromErrno(errno, Operation::File, what);
        }
        acl.resize(static_cast<std::size_t>(size));
        const ssize_t got = getxattr(self.c_str(), AccessAclAttribute, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<std::size_t>(got));
            return Status::Ok();
        }
        // The ACL grew between the two calls: asked again.
        if (errno != ERANGE) {
            acl.clear();
            if (errno == ENODATA || errno == ENOTSUP) return Status::Ok();
            return StatusFromErrno(errno, Operation::File, what);
        }
    }
}

bool InGroup(std::uint32_t group) {
    if (getegid() == group) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got < 0) return false;
    groups.resize(static_cast<std::size_t>(got));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

bool GroupHasOwnerRights(const FileRights& rights) {
    if ((rights.mode & S_ISUID) != 0) return false;
    const std::uint32_t owner = (rights.mode >> 6) & 7u;
    std::uint32_t group = (rights.mode >> 3) & 7u;
    // With an ACL the group bits of the mode are its mask; the group's own entry may allow less.
    if (rights.access_acl.size() > AclHeader) group = GroupEntryOf(rights.access_acl, group);
    return (owner & ~group) == 0;
}

RightsKept KeepableRights(const FileRights& rights) {
    if (geteuid() == 0) return RightsKept::All;
    if (!InGroup(rights.group)) return RightsKept::None;
    if (geteuid() == rights.owner) return RightsKept::All;
    return GroupHasOwnerRights(rights) ? RightsKept::AllButOwner : RightsKept::None;
}

std::string UserName(std::uint32_t user) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 4096));
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found != nullptr && found->pw_name != nullptr) {
        const std::string name = found->pw_name;
        if (!name.empty() && name.size() <= 16) return name;
    }
    return "user " + std::to_string(user);
}

Status HostRightsOf(int fd, FileRights& rights, const std::string& what) {
    rights = FileRights{};
    struct stat st {};
    if (fstat(fd, &st) != 0) return StatusFromErrno(errno, Operation::File, what);
    rights.owner = st.st_uid;
    rights.group = st.st_gid;
    rights.mode = st.st_mode & PermissionBits;
    return AclOf(fd, rights.access_acl, what);
}

Status GiveHostRights(int fd, const FileRights& rights, RightsKept& kept, const std::string& what) {
    kept = RightsKept::None;
    FileRights now;
    if (Status status = HostRightsOf(fd, now, what); !status.ok()) return status;
    RightsKept keeping = RightsKept::All;
    if (now.owner != rights.owner || now.group != rights.group) {
        if (HostCalls().fchown(fd, rights.owner, rights.group) != 0) {
            if (errno != EPERM) return StatusFromErrno(errno, Operation::File, what);
            // This user may not give the file away: it stays its own, which is enough only
            // when the group has every right of the owner and the group can be given.
            if (now.owner == rights.owner || !GroupHasOwnerRights(rights)) return Status::Ok();
            keeping = RightsKept::AllButOwner;
            if (now.group != rights.group &&
                HostCalls().fchown(fd, static_cast<uid_t>(-1), rights.group) != 0) {
                if (errno != EPERM) return StatusFromErrno(errno, Operation::File, what);
                return Status::Ok();
            }
        }
    }
    // The ACL before the mode: setting an ACL sets the mode's bits from it, and the mode then
    // adds the set-user-ID, set-group-ID and sticky bits, which a change of owner clears.
    if (now.access_acl != rights.access_acl &&
        HostCalls().set_acl(fd, rights.access_acl.data(), rights.access_acl.size()) != 0) {
        return StatusFromErrno(errno, Operation::File, what);
    }
    if (Status status = HostRightsOf(fd, now, what); !status.ok()) return status;
    if (now.mode != rights.mode && HostCalls().fchmod(fd, rights.mode) != 0) {
        return StatusFromErrno(errno, Operation::File, what);
    }
    // The host may drop a bit without a failure (set-group-ID for a group that this user is
    // not in): only what it holds now counts.
    if (Status status = HostRightsOf(fd, now, what); !status.ok()) return status;
    const bool owner_right =
        keeping == RightsKept::AllButOwner ? now.owner == geteuid() : now.owner == rights.owner;
    if (owner_right && now.group == rights.group && now.mode == rights.mode &&
        now.access_acl == rights.access_acl) {
        kept = keeping;
    }
    return Status::Ok();
}

}  // namespace platform
