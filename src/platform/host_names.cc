// DOS names on host directories. A DOS name is found by trying its upper-case spelling first
// and otherwise by listing the directory and assigning the DOS names of its entries.
#include "platform/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/dos_names.h"

namespace platform {

namespace {

// The type and size of the entry `name` of the directory `dir` (relative to `root`). False for
// anything but an ordinary file or a directory, and for a symbolic link that leads nowhere or
// outside the root.
bool StatEntry(int root, int dir_fd, const std::string& dir, const std::string& name,
               bool& directory, std::uint64_t& size) {
    struct stat st {};
    // The link itself is examined first, because following it here would let a link out of the
    // root be described by its target.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // A link is reopened through the root, so its target must lie beneath it. O_PATH is enough
        // for fstat, which overwrites `st`, and the type tests below then judge the target.
        HostFd target(HostCalls().open_beneath(root, JoinHostPath(dir, name).c_str(), O_PATH, 0));
        if (!target.valid() || fstat(target.get(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    directory = S_ISDIR(st.st_mode);
    size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

}  // namespace

std::string JoinHostPath(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// The result may point into `relative`, so that string must outlive its use. An empty path would
// make the open fail, hence ".".
const char* HostPathArgument(const std::string& relative) {
    return relative.empty() ? "." : relative.c_str();
}

std::string DosPathText(const DrivePath& path) {
    std::string text = "\\";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += "\\";
        text += path[i];
    }
    return text;
}

// Builds the list in `found` and moves it out only at the end, so `entries` is empty after any
// failure.
Status ListHostDirectory(int root, const std::string& dir, const DrivePath& dos_dir,
                         std::vector<HostEntry>& entries) {
    entries.clear();
    const int fd = HostCalls().open_beneath(root, HostPathArgument(dir), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return StatusFromErrno(errno, Operation::Directory, DosPathText(dos_dir));
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        // fdopendir takes over `fd` only when it succeeds, so here it must still be closed. The
        // error is saved first because closing may change errno.
        const int error = errno;
        HostCalls().close(fd);
        return StatusFromErrno(error, Operation::Directory, DosPathText(dos_dir));
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    const int error = errno;
    // readdir gives no fixed order. Sorting by bytes makes the DOS names independent of it and
    // puts upper-case spellings first, which the shortcut in FindHostEntry relies on.
    std::sort(names.begin(), names.end());
    std::vector<HostEntry> found;
    for (const std::string& name : names) {
        HostEntry entry;
        // Entries that fail here, including ones deleted since they were read, are dropped before
        // names are assigned and so take no DOS name.
        if (StatEntry(root, dirfd(stream), dir, name, entry.directory, entry.size)) {
            entry.host = name;
            found.push_back(std::move(entry));
        }
    }
    closedir(stream);
    if (error != 0) return StatusFromErrno(error, Operation::Directory, DosPathText(dos_dir));
    std::vector<std::string> hosts;
    for (const HostEntry& entry : found) hosts.push_back(entry.host);
    const std::vector<std::string> dos = AssignDosNames(hosts);
    // Names are paired by index, so `found` must keep the order of `hosts` until this is done;
    // sorting by DOS name comes after.
    for (std::size_t i = 0; i < found.size(); ++i) found[i].dos = dos[i];
    std::sort(found.begin(), found.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.dos < b.dos; });
    entries = std::move(found);
    return Status::Ok();
}

Status FindHostEntry(int root, const std::string& dir, const DrivePath& dos_dir,
                     const std::string& name, HostEntry& found, bool& exists) {
    exists = false;
    if (!IsDosName(name)) return Status::Ok();
    // The upper-case spelling of a name comes first in byte order among its spellings, so a
    // host entry of exactly that name always owns the DOS name.
    struct stat st {};
    // Failing to open is no error here: the name may still be an alias or another spelling, which
    // the listing below settles.
    HostFd direct(HostCalls().open_beneath(root, JoinHostPath(dir, name).c_str(), O_PATH, 0));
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
    // An assigned name can depend on the neighbouring entries, so the whole directory is listed.
    // `name` is compared exactly, and `found` stays untouched when nothing matches.
    Status status = ListHostDirectory(root, dir, dos_dir, entries);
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

// Walks down one component at a time, each host name found extending the directory searched next.
// For NIGHT, DIR0 stored as "Night/dir0", `host` goes from "" to "Night" to "Night/dir0". An empty
// `dir` leaves it empty, meaning the root.
Status ResolveHostDirectory(int root, const DrivePath& dir, std::string& host) {
    host.clear();
    for (std::size_t i = 0; i < dir.size(); ++i) {
        const DrivePath dos_dir(dir.begin(), dir.begin() + static_cast<long>(i));
        HostEntry entry;
        bool exists = false;
        Status status = FindHostEntry(root, host, dos_dir, dir[i], entry, exists);
        if (!status.ok()) return status;
        // An ordinary file in the middle of a path counts as a missing directory. The status names
        // the path up to and including the failing component: with i = 1, \NIGHT\DIR0.
        if (!exists || !entry.directory) {
            return NotFound(
                Operation::Directory,
                DosPathText(DrivePath(dir.begin(), dir.begin() + static_cast<long>(i) + 1)));
        }
        host = JoinHostPath(host, entry.host);
    }
    return Status::Ok();
}

// A missing last component is not a failure: `exists` is false and the parent is still opened.
// `entry` is then not reset, so check `exists` before reading it.
Status LocateHostName(const DrivePath& path, HostPlace& place) {
    const DrivePath parent(path.begin(), path.end() - 1);
    Status status = ResolveHostDirectory(place.root.get(), parent, place.parent_host);
    if (status.ok()) {
        status = FindHostEntry(place.root.get(), place.parent_host, parent, path.back(),
                               place.entry, place.exists);
    }
    if (!status.ok()) return status;
    place.parent_fd = HostFd(HostCalls().open_beneath(
        place.root.get(), HostPathArgument(place.parent_host), O_PATH | O_DIRECTORY, 0));
    if (!place.parent_fd.valid()) {
        return StatusFromErrno(errno, Operation::Directory, DosPathText(parent));
    }
    return Status::Ok();
}

// Resolves both paths, strips the root's prefix, then translates the rest component by component.
// After a failure partway, `path` keeps the components already translated.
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
        return NotFound(Operation::Directory, directory);
    }
    // The trailing slash stops a sibling from matching: with root "/srv/c", "/srv/cd" does not
    // begin with "/srv/c/".
    if (base != "/") base += "/";
    // When both are "/", this test compares "//" with "/" and fails, but the erase below then
    // leaves nothing and the loop is skipped, giving the same empty path.
    if (below + "/" == base) return Status::Ok();
    if (below.compare(0, base.size(), base) != 0) {
        return Status::Error(PathNotFound, directory + ": not below " + root);
    }
    below.erase(0, base.size());
    HostFd root_fd(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return StatusFromErrno(errno, Operation::Directory, root);
    std::string host;
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        const std::string name = below.substr(start, end - start);
        std::vector<HostEntry> entries;
        // `host` and `path` describe the same directory in host and DOS names, so both are
        // extended only after this listing has been used.
        Status status = ListHostDirectory(root_fd.get(), host, path, entries);
        if (!status.ok()) return status;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const HostEntry& e) {
            return e.host == name && e.directory;
        });
        if (entry == entries.end()) {
            return Status::Error(PathNotFound, directory + ": no DOS name for " + name);
        }
        path.push_back(entry->dos);
        host = JoinHostPath(host, name);
        // After the last component `start` passes the end: "Night/dir0" has 10 characters, so it
        // goes 0, 6, 11 and the loop stops.
        start = end + 1;
    }
    return Status::Ok();
}

}  // namespace platform
