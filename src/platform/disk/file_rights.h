// Who owns a host file and who may do what with it, and how a file that takes the place of
// another is given the rights of the one it replaces: its owner, its group, its mode (the
// set-user-ID, set-group-ID and sticky bits included) and its access ACL, so that the BBS keeps
// every right it had to its files. The ACL is the host's own bytes (the extended attribute
// system.posix_acl_access), copied as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/status.h"

namespace platform {

struct FileRights {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;                // the permission bits with the three above (07777)
    std::vector<std::uint8_t> access_acl;  // empty: the file has no ACL beyond its mode

    bool operator==(const FileRights&) const = default;
};

// What a file that takes the place of one with given rights keeps of them.
enum class RightsKept {
    All,          // the owner, the group, the mode and the ACL
    AllButOwner,  // all but the owner, which is the user zapok runs as: the owner's rights
                  // are also the group's, so whoever had them through the file keeps them
    None,         // not given: the owner and what the group may do cannot be kept together
};

// Whether every right that the owner has to the file is also the group's: the owner's bits of
// the mode lie within the group's (with an ACL, the group entry as its mask lets it through),
// and the file is not set-user-ID.
bool GroupHasOwnerRights(const FileRights& rights);

// What a run as this process's user would keep of `rights` when giving them to a new file of
// its own (RightsKept): all when it runs as root or as the owner and may give the file the
// group; all but the owner when it may give the group and the group has the owner's rights;
// none otherwise.
RightsKept KeepableRights(const FileRights& rights);

// The name of the host user `user` for a message: its login name, or "user 1234" when it has
// none, or one longer than 16 characters.
std::string UserName(std::uint32_t user);

// The rights of the host file open as `fd` (any descriptor, a path-only one included); `what`
// names it in a failure's detail.
Status HostRightsOf(int fd, FileRights& rights, const std::string& what);

// Gives the host file open as `fd` the rights `rights`, as far as the host lets this process
// (`kept`): first the owner and the group, then the ACL, then the mode. Ok with `kept` None when
// the host refused what cannot be left out (the file may then hold some of the rights; it is to
// be given up). A failure of another kind is its status.
Status GiveHostRights(int fd, const FileRights& rights, RightsKept& kept, const std::string& what);

}  // namespace platform
