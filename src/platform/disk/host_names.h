// DOS names on host directories: the entries of a host directory under the DOS names a host
// drive shows for them (dos_names.h), a DOS path found below a drive's root, and the DOS path
// of a host directory. Names are matched without regard to case; every lookup goes through
// HostCalls().open_beneath, so no path leaves the root.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/drive.h"
#include "platform/disk/host_calls.h"

namespace platform {

// "dir/name", or `name` alone below the root (an empty `dir`).
std::string JoinHostPath(const std::string& dir, const std::string& name);
// The host path below the root as openat2 takes it: "." for the root itself.
const char* HostPathArgument(const std::string& relative);
// A DOS path as diagnostics show it: "\NIGHT\DIR0", "\" for the root.
std::string DosPathText(const DrivePath& path);

// One entry of a host directory as the drive shows it.
struct HostEntry {
    std::string host;  // the host name
    std::string dos;   // its DOS name
    bool directory = false;
    std::uint64_t size = 0;
};

// A listed host directory, held compactly: the host and DOS names in one buffer, a small
// fixed record per entry beside them, in ascending DOS name order.
class HostListing {
  public:
    std::size_t size() const { return entries_.size(); }
    std::string_view Host(std::size_t i) const {
        return std::string_view(names_).substr(entries_[i].host, entries_[i].host_length);
    }
    std::string_view Dos(std::size_t i) const {
        return std::string_view(names_).substr(entries_[i].dos, entries_[i].dos_length);
    }
    bool IsDirectory(std::size_t i) const { return entries_[i].directory; }
    std::uint64_t Size(std::size_t i) const { return entries_[i].size; }
    // The place of the entry whose DOS name is `dos`, or size() when there is none.
    std::size_t Find(std::string_view dos) const;
    // The bytes the listing holds.
    std::size_t Footprint() const {
        return names_.capacity() + entries_.capacity() * sizeof(Entry);
    }

    // What the listing would show after the host name `host` was made in the directory, or
    // was removed from it. False, changing nothing, where that could change the DOS name of
    // another entry (an alias renumbered, another spelling coming forward): the directory is
    // then to be listed anew.
    bool Added(std::string_view host, bool directory);
    bool Removed(std::string_view host);

  private:
    friend Status ListHostDirectory(int root, const std::string& dir, const DrivePath& dos_dir,
                                    HostListing& listing, bool with_sizes);
    struct Entry {
        std::uint32_t host = 0;  // where the names begin in names_
        std::uint32_t dos = 0;
        std::uint16_t host_length = 0;
        std::uint8_t dos_length = 0;
        bool directory = false;
        std::uint64_t size = 0;
    };
    std::string names_;
    std::vector<Entry> entries_;
};

// Lists the host directory `dir` (relative to `root`) in ascending DOS name order, without
// dot-files and without entries that are neither files nor directories (a symbolic link
// counts as what it leads to, and as nothing when that lies outside the root). 76 when `dir`
// cannot be read; `dos_dir` names it in the status. Without `with_sizes` the sizes are left
// 0 where the directory tells an entry's type (a listing for finding names).
Status ListHostDirectory(int root, const std::string& dir, const DrivePath& dos_dir,
                         HostListing& listing, bool with_sizes = true);

// The listings of host directories that lookups needed, kept for later lookups: each under
// the identity of its directory and the time of its last change. A drive tells it of its own
// changes (Changing before, Added or Removed after), which keep a listing true; a directory
// changed by anyone else since it was listed is listed anew at its next lookup. A lookup
// never trusts a listing for a name that is there as it is spelt (that is looked at first),
// and a file is created by an exclusive open, so a listing that another program has made
// stale can only show a name as free that a create then finds taken.
class HostDirectoryCache {
  public:
    // What a directory looked like, from its open descriptor (a path-only one will do).
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;
        std::uint64_t bytes = 0;  // the directory's own size, which grows with its entries
        bool valid = false;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(int dir_fd);

    // The kept listing of the directory `stamp` describes, unless it changed since.
    const HostListing* Find(const Stamp& stamp) const;
    void Keep(const Stamp& stamp, HostListing listing);

    // Around a change of the drive's own in the directory `dir_fd`: `before` is StampOf it
    // taken just before. A listing kept from before then is brought up to date; any other is
    // dropped.
    void Added(int dir_fd, const Stamp& before, std::string_view host, bool directory);
    void Removed(int dir_fd, const Stamp& before, std::string_view host);
    // A change that failed, or whose outcome is not known: the listing is dropped.
    void Forget(int dir_fd);
    // The general form of Added and Removed: `change` brings the listing up to date, or says
    // it cannot (false), and the listing is dropped. `now` is StampOf the directory taken just
    // after the change.
    void Update(const Stamp& now, const Stamp& before,
                const std::function<bool(HostListing&)>& change);

    // DOS names without "~" that a large directory was found not to hold, by looking up their
    // spellings, while it is as `stamp` describes: kept true by the drive's own changes as the
    // listings are (a name added is taken out; a removal makes no name appear).
    bool KnownAbsent(const Stamp& stamp, std::string_view dos) const;
    void KeepAbsent(const Stamp& stamp, std::string_view dos);
    // Brings the absent names of the directory that `now` describes (StampOf it just after
    // the drive's own change there) from `before` to now; `added` (a host name, or empty) is
    // no longer absent. With `keep` false, or from any other time, they are dropped. Added,
    // Removed and Forget do this.
    void UpdateAbsent(const Stamp& now, const Stamp& before, std::string_view added, bool keep);

  private:
    struct Kept {
        Stamp stamp;
        HostListing listing;
    };
    Kept* KeptFor(const Stamp& stamp);
    struct Absent {
        Stamp stamp;
        std::vector<std::string> names;
    };
    std::vector<Kept> kept_;
    std::vector<Absent> absent_;
};

// Finds the host entry with DOS name `name` in the host directory `dir`. `exists` is false
// when there is none; the status fails only when `dir` cannot be read. The name as it is
// spelt is looked up directly (unless `spelt_missing`: the caller has just done so and found
// nothing); where that finds nothing, a large directory without a kept listing has the name's
// other spellings looked up directly too (a name without "~" is no alias, so only an entry
// spelt so can own it), and otherwise the directory is listed, through `cache` when there is
// one. `dir_fd`, when given, is `dir` opened path-only; `stamp`, when given, gets StampOf
// `dir` as the lookup took it (left as it was where the direct lookup found the name).
Status FindHostEntry(int root, const std::string& dir, const DrivePath& dos_dir,
                     const std::string& name, HostEntry& found, bool& exists,
                     HostDirectoryCache* cache = nullptr, int dir_fd = -1,
                     HostDirectoryCache::Stamp* stamp = nullptr, bool spelt_missing = false);

// The host path below `root` of the directory `dir`; 76 when it is missing. A directory whose
// every component is spelt on the host as its DOS name is found with one call; any other is
// looked up component after component. With `opened`, the directory is also opened there
// path-only.
Status ResolveHostDirectory(int root, const DrivePath& dir, std::string& host,
                            HostDirectoryCache* cache = nullptr, HostFd* opened = nullptr);

// The directories that one operation of a drive has opened (path-only), held until it ends,
// so that its steps find and open each of them once.
class OpenedDirectories {
  public:
    struct Opened {
        DrivePath dos;
        std::string host;  // below the root
        HostFd fd;
    };
    // The directory `dos`, when it is held; nullptr otherwise.
    const Opened* Find(const DrivePath& dos) const;
    // Holds `fd`, the directory `dos` found at `host`; returns its descriptor.
    int Keep(DrivePath dos, std::string host, HostFd fd);
    // Closes them all: what a change of names may have moved is found anew.
    void Clear() { opened_.clear(); }

  private:
    std::vector<Opened> opened_;
};

// Where a DOS name is on a host drive: the drive's root and the name's directory, and its
// entry if it exists.
struct HostPlace {
    int root = -1;            // held by the drive
    std::string parent_host;  // the directory's host path below the root
    // The directory, opened path-only: always where the name does not exist or the directory
    // was asked for; else -1 where the name was found by its host path alone.
    int parent_fd = -1;
    HostFd parent_owned;  // parent_fd, where this place holds it
    // StampOf the directory as the lookup took it, where it took one.
    HostDirectoryCache::Stamp parent_stamp;
    HostEntry entry;
    bool exists = false;
    // The entry, opened path-only, where the name was found by its host path alone.
    HostFd entry_fd;
};

// Finds `path` below `place.root`; 76 when a directory on the way is missing. The directory
// is opened when `with_directory` or the name is not found by its host path; `opened`, when
// given, holds the directories opened, and is where they are looked for first.
// REQUIRES: `place.root` is open and `path` is not empty.
Status LocateHostName(const DrivePath& path, HostPlace& place, HostDirectoryCache* cache = nullptr,
                      OpenedDirectories* opened = nullptr, bool with_directory = true);

// The DOS path below the drive root `root` of the host directory `directory` (both host
// paths; symbolic links in them are followed), each component under the DOS name the drive
// shows for it. Ok with an empty path when `directory` is the root itself. 76 when
// `directory` is missing or not below `root`, or a component has no DOS name (a dot-file).
Status DosPathOfHostDirectory(const std::string& root, const std::string& directory,
                              DrivePath& path);

}  // namespace platform
