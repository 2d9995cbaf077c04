// DOS names on host directories. A DOS name is found by trying its upper-case spelling first
// and otherwise by listing the directory and assigning the DOS names of its entries; the
// listings that lookups need are kept (HostDirectoryCache), so that making many new names in a
// large directory lists it once.
#include "platform/disk/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/disk/dos_names.h"

namespace platform {

namespace {

// The type and size of the entry `name` of the directory `dir` (relative to `root`). False for
// anything but an ordinary file or a directory, and for a symbolic link that leads nowhere or
// outside the root.
bool StatEntry(int root, int dir_fd, const std::string& dir, const char* name, bool& directory,
               std::uint64_t& size) {
    struct stat st {};
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        HostFd target(HostCalls().open_beneath(root, JoinHostPath(dir, name).c_str(), O_PATH, 0));
        if (!target.valid() || fstat(target.get(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    directory = S_ISDIR(st.st_mode);
    size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

// A directory at least this large (its own size, about 24 to 32 bytes an entry) without a kept
// listing has a missing name's other spellings looked up one by one rather than listed: a
// lookup costs the same in any directory, a listing grows with it.
constexpr std::uint64_t ProbeFromBytes = 64u << 10;
// At most this many other spellings are looked up (the letters of a name, at most 8).
constexpr std::size_t MostSpellings = 255;

// The spellings of `name` (upper case, no "~") other than itself that differ from it in the
// case of letters, in byte order; nullopt when there would be more than MostSpellings.
std::optional<std::vector<std::string>> OtherSpellings(const std::string& name) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] >= 'A' && name[i] <= 'Z') letters.push_back(i);
    }
    if (letters.size() > 8 || (std::size_t{1} << letters.size()) - 1 > MostSpellings) {
        return std::nullopt;
    }
    std::vector<std::string> spellings;
    for (std::size_t mask = 1; mask < (std::size_t{1} << letters.size()); ++mask) {
        std::string spelling = name;
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            if ((mask >> bit) & 1)
                spelling[letters[bit]] = static_cast<char>(name[letters[bit]] + 32);
        }
        spellings.push_back(std::move(spelling));
    }
    std::sort(spellings.begin(), spellings.end());
    return spellings;
}

// The absent names kept per directory, and the directories they are kept for.
constexpr std::size_t MostAbsent = 64;
constexpr std::size_t MostAbsentDirectories = 8;

// The kept listings take at most this much memory; beyond it the older ones are let go.
constexpr std::size_t CacheBudget = 64u << 20;

// While a directory is read, each name's place in the buffer carries two marks in its top bits.
constexpr std::uint32_t TypeKnown = 1u << 31;
constexpr std::uint32_t IsDir = 1u << 30;
constexpr std::uint32_t OffsetMask = IsDir - 1;

// A name read from a directory, while the names are sorted: its order key, its place in the
// buffer with the marks, and its length.
struct Started {
    std::uint64_t key = 0;
    std::uint32_t marked = 0;
    std::uint32_t length = 0;
};

}  // namespace

std::string JoinHostPath(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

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

std::size_t HostListing::Find(std::string_view dos) const {
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Dos(middle) < dos) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < entries_.size() && Dos(low) == dos ? low : entries_.size();
}

bool HostListing::Added(std::string_view host, bool directory) {
    // A valid upper-case name that no entry shows takes no other entry's name: it is its own
    // DOS name, and no alias has it.
    if (!IsDosName(host) || Find(host) != entries_.size()) return false;
    if (names_.size() + host.size() + 1 > UINT32_MAX) return false;
    Entry entry;
    entry.host = static_cast<std::uint32_t>(names_.size());
    entry.dos = entry.host;
    entry.host_length = static_cast<std::uint16_t>(host.size());
    entry.dos_length = static_cast<std::uint8_t>(host.size());
    entry.directory = directory;
    names_.append(host);
    names_.push_back('\0');
    const auto at = std::lower_bound(
        entries_.begin(), entries_.end(), host, [&](const Entry& e, std::string_view name) {
            return std::string_view(names_).substr(e.dos, e.dos_length) < name;
        });
    entries_.insert(at, entry);
    return true;
}

bool HostListing::Removed(std::string_view host) {
    const std::string upper = UpperCase(host);
    const std::size_t i = Find(upper);
    // Only an entry that owns its own name in upper case, with no "~" that an alias could
    // take, leaves the other names as they are, and only while no other spelling of it waits
    // for that name.
    if (i == entries_.size() || Host(i) != host || upper.find('~') != std::string::npos) {
        return false;
    }
    for (std::size_t j = 0; j < entries_.size(); ++j) {
        if (j != i && Host(j).size() == host.size() && UpperCase(Host(j)) == upper) return false;
    }
    entries_.erase(entries_.begin() + static_cast<long>(i));
    return true;
}

Status ListHostDirectory(int root, const std::string& dir, const DrivePath& dos_dir,
                         HostListing& listing, bool with_sizes) {
    listing = HostListing();
    const int fd = HostCalls().open_beneath(root, HostPathArgument(dir), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return StatusFromErrno(errno, Operation::Directory, DosPathText(dos_dir));
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        HostCalls().close(fd);
        return StatusFromErrno(error, Operation::Directory, DosPathText(dos_dir));
    }
    // The host names, each ended by a NUL, in one buffer; then the DOS names after them.
    std::string& names = listing.names_;
    std::vector<Started> starts;
    // Of a name whose type the directory tells (a file or a directory), a listing for lookups
    // needs no stat: the size of an entry found is taken when it is found.
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        const bool known = !with_sizes && (entry->d_type == DT_REG || entry->d_type == DT_DIR);
        const std::string_view name(entry->d_name);
        starts.push_back({OrderKey(name),
                          static_cast<std::uint32_t>(names.size()) | (known ? TypeKnown : 0) |
                              (entry->d_type == DT_DIR ? IsDir : 0),
                          static_cast<std::uint32_t>(name.size())});
        names.append(name);
        names.push_back('\0');
    }
    const int error = errno;
    if (error != 0 || names.size() > OffsetMask / 2) {
        closedir(stream);
        listing = HostListing();
        return StatusFromErrno(error != 0 ? error : ENOMEM, Operation::Directory,
                               DosPathText(dos_dir));
    }
    const auto host_at = [&](const Started& started) {
        return std::string_view(names.data() + (started.marked & OffsetMask), started.length);
    };
    std::sort(starts.begin(), starts.end(), [&](const Started& a, const Started& b) {
        return a.key != b.key ? a.key < b.key : host_at(a) < host_at(b);
    });
    std::vector<HostListing::Entry>& entries = listing.entries_;
    entries.reserve(starts.size());
    for (const Started& started : starts) {
        const std::uint32_t marked = started.marked;
        const std::uint32_t start = marked & OffsetMask;
        HostListing::Entry entry;
        entry.directory = (marked & IsDir) != 0;
        if ((marked & TypeKnown) != 0 || StatEntry(root, dirfd(stream), dir, names.data() + start,
                                                   entry.directory, entry.size)) {
            entry.host = start;
            entry.host_length = static_cast<std::uint16_t>(started.length);
            entries.push_back(entry);
        }
    }
    closedir(stream);
    starts = std::vector<Started>();
    names.reserve(names.size() + entries.size() * 13);
    AssignDosNames(
        entries.size(),
        [&](std::size_t i) {
            return std::string_view(names).substr(entries[i].host, entries[i].host_length);
        },
        [&](std::size_t i, std::string_view dos) {
            entries[i].dos = static_cast<std::uint32_t>(names.size());
            entries[i].dos_length = static_cast<std::uint8_t>(dos.size());
            names.append(dos);
        });
    std::sort(
        entries.begin(), entries.end(),
        [&](const HostListing::Entry& a, const HostListing::Entry& b) {
            const std::string_view dos_a = std::string_view(names).substr(a.dos, a.dos_length);
            const std::string_view dos_b = std::string_view(names).substr(b.dos, b.dos_length);
            const std::uint64_t key_a = OrderKey(dos_a), key_b = OrderKey(dos_b);
            return key_a != key_b ? key_a < key_b : dos_a < dos_b;
        });
    return Status::Ok();
}

HostDirectoryCache::Stamp HostDirectoryCache::StampOf(int dir_fd) {
    Stamp stamp;
    struct stat st {};
    if (dir_fd < 0 || fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.bytes = static_cast<std::uint64_t>(st.st_size);
    stamp.valid = true;
    return stamp;
}

HostDirectoryCache::Kept* HostDirectoryCache::KeptFor(const Stamp& stamp) {
    for (Kept& kept : kept_) {
        if (kept.stamp.device == stamp.device && kept.stamp.inode == stamp.inode) return &kept;
    }
    return nullptr;
}

const HostListing* HostDirectoryCache::Find(const Stamp& stamp) const {
    if (!stamp.valid) return nullptr;
    for (const Kept& kept : kept_) {
        if (kept.stamp == stamp) return &kept.listing;
    }
    return nullptr;
}

void HostDirectoryCache::Keep(const Stamp& stamp, HostListing listing) {
    if (!stamp.valid) return;
    if (Kept* kept = KeptFor(stamp)) {
        kept->stamp = stamp;
        kept->listing = std::move(listing);
        return;
    }
    std::size_t bytes = listing.Footprint();
    for (const Kept& kept : kept_) bytes += kept.listing.Footprint();
    while (bytes > CacheBudget && !kept_.empty()) {
        bytes -= kept_.front().listing.Footprint();
        kept_.erase(kept_.begin());
    }
    if (bytes <= CacheBudget) kept_.push_back(Kept{stamp, std::move(listing)});
}

void HostDirectoryCache::Update(const Stamp& now, const Stamp& before,
                                const std::function<bool(HostListing&)>& change) {
    Kept* kept = now.valid ? KeptFor(now) : nullptr;
    if (kept == nullptr) return;
    // A listing that another change overtook before this one, or that this change cannot be
    // told to, is listed anew when it is next needed.
    if (!before.valid || !(kept->stamp == before) || !change(kept->listing)) {
        kept_.erase(kept_.begin() + (kept - kept_.data()));
        return;
    }
    kept->stamp = now;
}

void HostDirectoryCache::Added(int dir_fd, const Stamp& before, std::string_view host,
                               bool directory) {
    const Stamp now = StampOf(dir_fd);
    Update(now, before, [&](HostListing& listing) { return listing.Added(host, directory); });
    UpdateAbsent(now, before, host, true);
}

void HostDirectoryCache::Removed(int dir_fd, const Stamp& before, std::string_view host) {
    const Stamp now = StampOf(dir_fd);
    Update(now, before, [&](HostListing& listing) { return listing.Removed(host); });
    UpdateAbsent(now, before, {}, true);
}

void HostDirectoryCache::Forget(int dir_fd) {
    const Stamp now = StampOf(dir_fd);
    Update(now, Stamp{}, [](HostListing&) { return false; });
    UpdateAbsent(now, Stamp{}, {}, false);
}

bool HostDirectoryCache::KnownAbsent(const Stamp& stamp, std::string_view dos) const {
    if (!stamp.valid) return false;
    for (const Absent& absent : absent_) {
        if (absent.stamp == stamp) {
            return std::find(absent.names.begin(), absent.names.end(), dos) != absent.names.end();
        }
    }
    return false;
}

void HostDirectoryCache::KeepAbsent(const Stamp& stamp, std::string_view dos) {
    if (!stamp.valid) return;
    for (Absent& absent : absent_) {
        if (absent.stamp.device != stamp.device || absent.stamp.inode != stamp.inode) continue;
        if (!(absent.stamp == stamp)) absent = Absent{stamp, {}};
        // A few names at a time are what a step looks up again: the oldest go first.
        if (absent.names.size() >= MostAbsent) absent.names.erase(absent.names.begin());
        absent.names.emplace_back(dos);
        return;
    }
    if (absent_.size() >= MostAbsentDirectories) absent_.erase(absent_.begin());
    absent_.push_back(Absent{stamp, {std::string(dos)}});
}

void HostDirectoryCache::UpdateAbsent(const Stamp& now, const Stamp& before, std::string_view added,
                                      bool keep) {
    for (std::size_t i = 0; i < absent_.size(); ++i) {
        Absent& absent = absent_[i];
        if (!now.valid || absent.stamp.device != now.device || absent.stamp.inode != now.inode) {
            continue;
        }
        if (!keep || !before.valid || !(absent.stamp == before)) {
            absent_.erase(absent_.begin() + static_cast<long>(i));
            return;
        }
        if (!added.empty()) {
            const std::string upper = UpperCase(added);
            absent.names.erase(std::remove(absent.names.begin(), absent.names.end(), upper),
                               absent.names.end());
        }
        absent.stamp = now;
        return;
    }
}

namespace {

// The entry spelt `name` in the directory `dir` (relative to `root`; `dir_fd` it opened, or
// -1), when it is an ordinary file or a directory. The upper-case spelling of a name comes
// first in byte order among its spellings, so a host entry of exactly that name always owns
// the DOS name. Without `dir_fd` the entry is opened path-only, and kept in `opened` when
// given.
bool FindSpelt(int root, int dir_fd, const std::string& dir, const std::string& name,
               HostEntry& found, HostFd* opened = nullptr) {
    found.directory = false;
    found.size = 0;
    if (dir_fd >= 0) {
        if (!StatEntry(root, dir_fd, dir, name.c_str(), found.directory, found.size)) return false;
    } else {
        struct stat st {};
        HostFd direct(HostCalls().open_beneath(root, JoinHostPath(dir, name).c_str(), O_PATH, 0));
        if (!direct.valid() || fstat(direct.get(), &st) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            return false;
        }
        found.directory = S_ISDIR(st.st_mode);
        found.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        if (opened != nullptr) *opened = std::move(direct);
    }
    found.host = name;
    found.dos = name;
    return true;
}

}  // namespace

Status FindHostEntry(int root, const std::string& dir, const DrivePath& dos_dir,
                     const std::string& name, HostEntry& found, bool& exists,
                     HostDirectoryCache* cache, int dir_fd, HostDirectoryCache::Stamp* taken,
                     bool spelt_missing) {
    exists = false;
    if (!IsDosName(name)) return Status::Ok();
    if (!spelt_missing && FindSpelt(root, dir_fd, dir, name, found)) {
        exists = true;
        return Status::Ok();
    }
    HostFd opened;
    if (dir_fd < 0) {
        opened =
            HostFd(HostCalls().open_beneath(root, HostPathArgument(dir), O_PATH | O_DIRECTORY, 0));
        dir_fd = opened.get();
    }
    const HostDirectoryCache::Stamp stamp = HostDirectoryCache::StampOf(dir_fd);
    if (taken != nullptr) *taken = stamp;
    const HostListing* listing = cache != nullptr ? cache->Find(stamp) : nullptr;
    if (listing == nullptr && stamp.valid && stamp.bytes >= ProbeFromBytes &&
        name.find('~') == std::string::npos) {
        // Every entry that a listing would give this DOS name is a spelling of it, and of
        // those that are files or directories the first in byte order owns it, as in a
        // listing.
        if (cache != nullptr && cache->KnownAbsent(stamp, name)) return Status::Ok();
        const std::optional<std::vector<std::string>> spellings = OtherSpellings(name);
        if (spellings) {
            for (const std::string& spelling : *spellings) {
                if (StatEntry(root, dir_fd, dir, spelling.c_str(), found.directory, found.size)) {
                    found.host = spelling;
                    found.dos = name;
                    exists = true;
                    break;
                }
            }
            // Only a directory that has not changed since its stamp was taken is known so.
            if (!exists && cache != nullptr && HostDirectoryCache::StampOf(dir_fd) == stamp) {
                cache->KeepAbsent(stamp, name);
            }
            return Status::Ok();
        }
    }
    const bool kept = listing != nullptr;  // else listed now
    HostListing fresh;
    if (listing == nullptr) {
        Status status = ListHostDirectory(root, dir, dos_dir, fresh, false);
        if (!status.ok()) return status;
        listing = &fresh;
    }
    const std::size_t i = listing->Find(name);
    if (i == listing->size()) {
        if (cache != nullptr && !kept) cache->Keep(stamp, std::move(fresh));
        return Status::Ok();
    }
    found.host = std::string(listing->Host(i));
    found.dos = name;
    found.directory = listing->IsDirectory(i);
    found.size = listing->Size(i);
    exists = true;
    if (cache != nullptr && !kept) cache->Keep(stamp, std::move(fresh));
    // The listing knows the names; what each is now comes from the host.
    if (!StatEntry(root, dir_fd, dir, found.host.c_str(), found.directory, found.size)) {
        exists = false;
    }
    return Status::Ok();
}

namespace {

// The host path of `dir` when each of its components is spelt there as its DOS name; false
// when a component is no DOS name.
bool SpeltAsDos(const DrivePath& dir, std::string& host) {
    host.clear();
    for (const std::string& name : dir) {
        if (!IsDosName(name)) return false;
        host = JoinHostPath(host, name);
    }
    return true;
}

// The host path of `dir` when each of its components is there spelt as its DOS name, opened
// path-only in `fd`, in one call; false, with nothing opened, otherwise. A directory spelt as
// its DOS name always owns that name, so this is what a lookup of component after component
// would find.
bool OpenSpeltAsDos(int root, const DrivePath& dir, std::string& host, HostFd& fd) {
    if (!SpeltAsDos(dir, host)) {
        host.clear();
        return false;
    }
    fd = HostFd(HostCalls().open_beneath(root, HostPathArgument(host), O_PATH | O_DIRECTORY, 0));
    if (!fd.valid()) host.clear();
    return fd.valid();
}

}  // namespace

Status ResolveHostDirectory(int root, const DrivePath& dir, std::string& host,
                            HostDirectoryCache* cache, HostFd* opened) {
    HostFd fd;
    if (OpenSpeltAsDos(root, dir, host, fd)) {
        if (opened != nullptr) *opened = std::move(fd);
        return Status::Ok();
    }
    for (std::size_t i = 0; i < dir.size(); ++i) {
        const DrivePath dos_dir(dir.begin(), dir.begin() + static_cast<long>(i));
        HostEntry entry;
        bool exists = false;
        Status status = FindHostEntry(root, host, dos_dir, dir[i], entry, exists, cache);
        if (!status.ok()) return status;
        if (!exists || !entry.directory) {
            return NotFound(
                Operation::Directory,
                DosPathText(DrivePath(dir.begin(), dir.begin() + static_cast<long>(i) + 1)));
        }
        host = JoinHostPath(host, entry.host);
    }
    if (opened != nullptr) {
        *opened =
            HostFd(HostCalls().open_beneath(root, HostPathArgument(host), O_PATH | O_DIRECTORY, 0));
        if (!opened->valid()) return StatusFromErrno(errno, Operation::Directory, DosPathText(dir));
    }
    return Status::Ok();
}

const OpenedDirectories::Opened* OpenedDirectories::Find(const DrivePath& dos) const {
    for (const Opened& opened : opened_) {
        if (opened.dos == dos) return &opened;
    }
    return nullptr;
}

int OpenedDirectories::Keep(DrivePath dos, std::string host, HostFd fd) {
    const int kept = fd.get();
    opened_.push_back(Opened{std::move(dos), std::move(host), std::move(fd)});
    return kept;
}

Status LocateHostName(const DrivePath& path, HostPlace& place, HostDirectoryCache* cache,
                      OpenedDirectories* opened, bool with_directory) {
    const DrivePath parent(path.begin(), path.end() - 1);
    const std::string& name = path.back();
    if (const OpenedDirectories::Opened* held =
            opened != nullptr ? opened->Find(parent) : nullptr) {
        place.parent_host = held->host;
        place.parent_fd = held->fd.get();
        return FindHostEntry(place.root, place.parent_host, parent, name, place.entry, place.exists,
                             cache, place.parent_fd, &place.parent_stamp);
    }
    // A name spelt as its DOS name in a directory spelt so is found by its host path alone:
    // what finding the directory first and the name in it would find.
    std::string spelt_parent;
    bool spelt_looked = false;
    if (!with_directory && IsDosName(name) && SpeltAsDos(parent, spelt_parent)) {
        if (FindSpelt(place.root, -1, spelt_parent, name, place.entry, &place.entry_fd)) {
            place.parent_host = std::move(spelt_parent);
            place.exists = true;
            return Status::Ok();
        }
        spelt_looked = true;
    }
    HostFd fd;
    Status status = ResolveHostDirectory(place.root, parent, place.parent_host, cache, &fd);
    if (!status.ok()) return status;
    // Where the directory is spelt so, the name was looked up in it just now.
    const bool spelt_missing = spelt_looked && place.parent_host == spelt_parent;
    if (opened != nullptr) {
        place.parent_fd = opened->Keep(parent, place.parent_host, std::move(fd));
    } else {
        place.parent_owned = std::move(fd);
        place.parent_fd = place.parent_owned.get();
    }
    return FindHostEntry(place.root, place.parent_host, parent, name, place.entry, place.exists,
                         cache, place.parent_fd, &place.parent_stamp, spelt_missing);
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
        return NotFound(Operation::Directory, directory);
    }
    if (base != "/") base += "/";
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
        HostListing listing;
        Status status = ListHostDirectory(root_fd.get(), host, path, listing);
        if (!status.ok()) return status;
        std::size_t i = 0;
        while (i < listing.size() && !(listing.Host(i) == name && listing.IsDirectory(i))) ++i;
        if (i == listing.size()) {
            return Status::Error(PathNotFound, directory + ": no DOS name for " + name);
        }
        path.emplace_back(listing.Dos(i));
        host = JoinHostPath(host, name);
        start = end + 1;
    }
    return Status::Ok();
}

}  // namespace platform
