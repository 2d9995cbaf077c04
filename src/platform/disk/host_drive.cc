// A drive on a host directory. Every path is opened with openat2(RESOLVE_BENEATH) relative to
// a descriptor of the drive's root, so neither ".." nor a symbolic link can lead outside it;
// operations on names (unlink, rename, link, mkdir) act on a single name inside a directory
// opened that way. The names are found by host_names.h, the sharing modes and the directory
// lock are host_locks.h, and every call that changes a file goes through host_calls.h.
#include "platform/disk/host_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "platform/disk/dos_names.h"
#include "platform/disk/file_rights.h"
#include "platform/disk/host_calls.h"
#include "platform/disk/host_locks.h"
#include "platform/disk/host_names.h"

namespace platform {

namespace {

// Whether the file system of `fd` is a local one whose times the kernel sets from its own
// clock, in nanoseconds: the known ones alone, so that a file system whose times a server or a
// program may set (FUSE, NFS, SMB, 9p) is never taken for one.
bool KernelTimes(int fd) {
    struct statfs info {};
    if (fstatfs(fd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
        case 0xF2F52010UL:  // F2FS
        case 0x01021994UL:  // tmpfs
            return true;
        default:
            return false;
    }
}

Status Refused(const DrivePath& path, const char* why) {
    return Status::Error(PathFileAccessError, DosPathText(path) + ": " + why);
}

// The identity of the open `fd` (a descriptor of any kind, O_PATH included), without reading
// the file. Whether it may be replaced comes from its attributes (immutable, append-only) and,
// for a directory, from whether names may be changed in it.
Status IdentityOf(int fd, FileIdentity& identity, const std::string& what) {
    identity = FileIdentity{};
    struct stat st {};
    if (fstat(fd, &st) != 0) return StatusFromErrno(errno, Operation::File, what);
    identity.kind = S_ISREG(st.st_mode)   ? FileIdentity::File
                    : S_ISDIR(st.st_mode) ? FileIdentity::Directory
                                          : FileIdentity::Other;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    identity.modified =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.changed =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (identity.kind == FileIdentity::Other) return Status::Ok();
    identity.kernel_times = KernelTimes(fd);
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

}  // namespace

std::int64_t FileClockNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

class HostFileHandle : public FileHandle {
  public:
    HostFileHandle(HostFd fd, bool writable, std::string what)
        : fd_(std::move(fd)), writable_(writable), what_(std::move(what)) {}

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
        got = 0;
        while (got < buffer.size()) {
            const ssize_t n = pread(fd_.get(), buffer.data() + got, buffer.size() - got,
                                    static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                return StatusFromErrno(errno, Operation::File, what_);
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
            const ssize_t n =
                HostCalls().pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return StatusFromErrno(errno, Operation::File, what_);
            }
            if (n == 0) return StatusFromErrno(ENOSPC, Operation::File, what_);
            done += static_cast<std::size_t>(n);
        }
        return Status::Ok();
    }

    Status Length(std::uint64_t& length) override {
        struct stat st {};
        if (fstat(fd_.get(), &st) != 0) return StatusFromErrno(errno, Operation::File, what_);
        length = static_cast<std::uint64_t>(st.st_size);
        return Status::Ok();
    }

    Status Truncate(std::uint64_t length) override {
        if (!writable_) return Status::Error(PathFileAccessError, what_ + ": read only");
        while (HostCalls().ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) return StatusFromErrno(errno, Operation::File, what_);
        }
        return Status::Ok();
    }

    Status Sync() override {
        if (!writable_) return Status::Ok();
        if (HostCalls().fsync(fd_.get()) != 0) {
            return StatusFromErrno(errno, Operation::File, what_);
        }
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

    Status Rights(FileRights& rights) override { return HostRightsOf(fd_.get(), rights, what_); }

    Status TakeRights(const FileRights& rights, RightsKept& kept) override {
        kept = RightsKept::None;
        if (!writable_) return Status::Error(PathFileAccessError, what_ + ": read only");
        return GiveHostRights(fd_.get(), rights, kept, what_);
    }

    // Through /proc, which leads to the open file itself whatever its name is now.
    Status OpenAgainForReading(std::unique_ptr<FileHandle>& reader) override {
        reader.reset();
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        HostFd fd(::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        if (!fd.valid()) return StatusFromErrno(errno, Operation::File, what_);
        reader = std::make_unique<HostFileHandle>(std::move(fd), false, what_);
        return Status::Ok();
    }

  private:
    HostFd fd_;
    bool writable_;
    std::string what_;
};

class HostDrive : public Drive {
  public:
    HostDrive(std::string root, bool cd_rom) : root_(std::move(root)), cd_rom_(cd_rom) {}

    bool IsCdRom() const override { return cd_rom_; }

    Status Ready() override {
        int root = -1;
        return OpenRoot(root);
    }

    // The root is looked at once, at the start of the outermost operation; the calls of the
    // operation act in the root found then.
    Status BeginOperation() override {
        if (operations_++ > 0 && root_checked_) return Status::Ok();
        int root = -1;
        Status status = OpenRoot(root);
        root_checked_ = status.ok();
        return status;
    }

    void EndOperation() override {
        if (operations_ > 0 && --operations_ == 0) {
            root_checked_ = false;
            opened_.Clear();
        }
    }

    Status CheckDirectory(const DrivePath& dir) override {
        int root = -1;
        std::string host;
        Status status = OpenRoot(root);
        if (status.ok()) status = ResolveHostDirectory(root, dir, host, &names_);
        return status;
    }

    Status List(const DrivePath& dir, std::vector<DirEntry>& entries) override {
        entries.clear();
        return VisitEntries(dir, [&](const DirEntry& entry) { entries.push_back(entry); });
    }

    Status VisitEntries(const DrivePath& dir,
                        const std::function<void(const DirEntry&)>& visit) override {
        int root = -1;
        std::string host;
        Status status = OpenRoot(root);
        if (status.ok()) status = ResolveHostDirectory(root, dir, host, &names_);
        HostListing listing;
        // The names are what a search needs: an entry whose type the directory tells is not
        // looked at for its size.
        if (status.ok()) status = ListHostDirectory(root, host, dir, listing, false);
        if (!status.ok()) return status;
        DirEntry entry;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            entry.name.assign(listing.Dos(i));
            entry.directory = listing.IsDirectory(i);
            entry.size = listing.Size(i);
            visit(entry);
        }
        return Status::Ok();
    }

    Status MakeDirectory(const DrivePath& dir) override {
        if (dir.empty()) return Refused(dir, "exists");
        HostPlace place;
        Status status = Locate(dir, place);
        if (!status.ok()) return status;
        if (place.exists) return Refused(dir, "exists");
        if (cd_rom_) return Refused(dir, "read-only drive");
        if (!IsDosName(dir.back())) return Refused(dir, "not a valid name");
        const auto before = StampBefore(place);
        if (HostCalls().mkdir(place.parent_fd, dir.back().c_str()) != 0) {
            const int error = errno;
            names_.Forget(place.parent_fd);
            return StatusFromErrno(error, Operation::Directory, DosPathText(dir));
        }
        names_.Added(place.parent_fd, before, dir.back(), true);
        return Status::Ok();
    }

    Status RemoveFile(const DrivePath& file) override {
        HostPlace place;
        Status status = Locate(file, place);
        if (!status.ok()) return status;
        if (!place.exists) return NotFound(Operation::File, DosPathText(file));
        if (place.entry.directory) return Refused(file, "is a directory");
        if (cd_rom_) return Refused(file, "read-only drive");
        const auto before = StampBefore(place);
        if (HostCalls().unlink(place.parent_fd, place.entry.host.c_str()) != 0) {
            const int error = errno;
            names_.Forget(place.parent_fd);
            return StatusFromErrno(error, Operation::File, DosPathText(file));
        }
        names_.Removed(place.parent_fd, before, place.entry.host);
        return Status::Ok();
    }

    Status RemoveDirectory(const DrivePath& dir) override {
        if (dir.empty()) return Refused(dir, "the root of the drive");
        HostPlace place;
        Status status = Locate(dir, place);
        if (!status.ok()) return status;
        if (!place.exists) return NotFound(Operation::Directory, DosPathText(dir));
        if (!place.entry.directory) return Refused(dir, "not a directory");
        if (cd_rom_) return Refused(dir, "read-only drive");
        const auto before = StampBefore(place);
        if (HostCalls().rmdir(place.parent_fd, place.entry.host.c_str()) != 0) {
            const int error = errno;
            names_.Forget(place.parent_fd);
            return StatusFromErrno(error, Operation::Directory, DosPathText(dir));
        }
        names_.Removed(place.parent_fd, before, place.entry.host);
        return Status::Ok();
    }

    Status Rename(const DrivePath& from, const DrivePath& to) override {
        return Rename(from, to, HostCalls().rename, "renamed");
    }

    Status Link(const DrivePath& from, const DrivePath& to) override {
        int error = 0;
        Status status = Rename(from, to, HostCalls().link, "linked", &error);
        // A file system without hard links (FAT, some network shares) refuses them so.
        if (!status.ok() &&
            (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK)) {
            return Status::Error(IllegalFunctionCall,
                                 status.detail() + " (the file system refuses hard links)");
        }
        return status;
    }

    Status Replace(const DrivePath& from, const DrivePath& to) override {
        const ForgetOpenedAtEnd forget(opened_);
        HostPlace source;
        HostPlace target;
        Status status = LocatePair(from, to, source, target);
        if (!status.ok()) return status;
        if (target.exists && target.entry.directory) return Refused(to, "is a directory");
        if (cd_rom_) return Refused(from, "read-only drive");
        // An existing file is replaced under its own host name, which may differ in case.
        const std::string name = target.exists ? target.entry.host : to.back();
        if (!target.exists && !IsDosName(name)) return Refused(to, "not a valid name");
        const Change change(names_, source, target);
        if (HostCalls().replace(source.parent_fd, source.entry.host.c_str(), target.parent_fd,
                                name.c_str()) != 0) {
            const int error = errno;
            change.Failed();
            return StatusFromErrno(
                error, Operation::File,
                DosPathText(from) + " cannot be renamed over " + DosPathText(to));
        }
        change.Done(true, target.exists ? std::string() : name, false);
        return Status::Ok();
    }

    Status FreeSpace(const DrivePath& dir, std::optional<std::uint64_t>& bytes) override {
        bytes.reset();
        HostFd fd;
        if (Status status = OpenDirectory(dir, fd); !status.ok()) return status;
        struct statvfs info {};
        if (fstatvfs(fd.get(), &info) != 0) {
            return StatusFromErrno(errno, Operation::Directory, DosPathText(dir));
        }
        bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
        return Status::Ok();
    }

    Status SyncDirectory(const DrivePath& dir) override {
        if (cd_rom_) return Refused(dir, "read-only drive");
        HostFd fd;
        Status status = OpenDirectory(dir, fd);
        if (!status.ok()) return status;
        if (HostCalls().fsync(fd.get()) != 0) {
            return StatusFromErrno(errno, Operation::Directory, DosPathText(dir));
        }
        return Status::Ok();
    }

    Status Open(const DrivePath& file, OpenMode mode, Sharing sharing,
                std::unique_ptr<FileHandle>& handle) override {
        handle.reset();
        if (file.empty()) return Refused(file, "is a directory");
        const bool writable = mode != OpenMode::ReadExisting && !cd_rom_;
        HostPlace place;
        // A file opened for writing may be created, which its directory is told.
        Status status = Locate(file, place, writable);
        if (!status.ok()) return status;
        if (place.exists && place.entry.directory) return Refused(file, "is a directory");
        if (!place.exists && mode == OpenMode::ReadExisting) {
            return NotFound(Operation::File, DosPathText(file));
        }
        // A CD-ROM opens an existing file for reading whatever the mode asks, as DOS falls
        // back to reading on a read-only medium; writing through it then fails.
        if (cd_rom_ &&
            (!place.exists || mode == OpenMode::ReadWriteTruncate || mode == OpenMode::CreateNew)) {
            return Refused(file, "read-only drive");
        }
        if (place.exists && mode == OpenMode::CreateNew) {
            return AlreadyExists(DosPathText(file));
        }
        if (!place.exists && !IsDosName(file.back())) return Refused(file, "not a valid name");
        const std::string host =
            JoinHostPath(place.parent_host, place.exists ? place.entry.host : file.back());
        // An exclusive reader opens for writing too where it may, so that its lock can be a
        // write lock that excludes every other open.
        bool lock_writable = writable;
        int fd = -1;
        if (writable) {
            // A new file is created by this open or not at all: a name that has come meanwhile
            // is not written through.
            const int exclusive = mode == OpenMode::CreateNew ? O_EXCL : 0;
            const auto before = place.exists ? HostDirectoryCache::Stamp{} : StampBefore(place);
            fd = HostCalls().open_beneath(place.root, host.c_str(), O_RDWR | O_CREAT | exclusive,
                                          0666);
            if (fd < 0) {
                const int error = errno;
                names_.Forget(place.parent_fd);
                errno = error;
            } else if (!place.exists) {
                names_.Added(place.parent_fd, before, file.back(), false);
            }
        } else {
            if (sharing == Sharing::Exclusive && !cd_rom_) {
                fd = HostCalls().open_beneath(place.root, host.c_str(), O_RDWR, 0);
                lock_writable = fd >= 0;
            }
            if (fd < 0) fd = HostCalls().open_beneath(place.root, host.c_str(), O_RDONLY, 0);
        }
        if (fd < 0) return StatusFromErrno(errno, Operation::File, DosPathText(file));
        HostFd owned(fd);
        status = ShareOpenFile(fd, sharing, writable, lock_writable, file);
        if (!status.ok()) return status;
        // Emptied only once the locks are held, so a file that another program holds is
        // never cut.
        if (mode == OpenMode::ReadWriteTruncate) {
            while (HostCalls().ftruncate(fd, 0) != 0) {
                if (errno != EINTR) {
                    return StatusFromErrno(errno, Operation::File, DosPathText(file));
                }
            }
        }
        handle = std::make_unique<HostFileHandle>(std::move(owned), writable, DosPathText(file));
        return Status::Ok();
    }

    Status Identify(const DrivePath& path, FileIdentity& identity) override {
        identity = FileIdentity{};
        if (path.empty()) {
            int root = -1;
            Status status = OpenRoot(root);
            if (!status.ok()) return status;
            return IdentityOf(root, identity, DosPathText(path));
        }
        HostPlace place;
        Status status = Locate(path, place, false);
        if (!status.ok()) return status;
        if (!place.exists) {
            // Something the drive does not show as a file or directory (a device, a pipe, a
            // link that leads nowhere or outside the drive) may still hold the name.
            struct stat st {};
            if (fstatat(place.parent_fd, path.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                identity.kind = FileIdentity::Other;
                identity.link = S_ISLNK(st.st_mode);
            }
            return Status::Ok();
        }
        HostFd fd = OpenFound(place);
        if (!fd.valid()) return StatusFromErrno(errno, Operation::File, DosPathText(path));
        return IdentityOf(fd.get(), identity, DosPathText(path));
    }

    Status Rights(const DrivePath& path, std::optional<FileRights>& rights) override {
        rights.reset();
        if (path.empty()) return Refused(path, "is the root");
        HostPlace place;
        Status status = Locate(path, place, false);
        if (!status.ok() || !place.exists) return status;
        if (place.entry.directory) return Refused(path, "is a directory");
        HostFd fd = OpenFound(place);
        if (!fd.valid()) return StatusFromErrno(errno, Operation::File, DosPathText(path));
        FileRights found;
        status = HostRightsOf(fd.get(), found, DosPathText(path));
        if (status.ok()) rights = found;
        return status;
    }

    Status LockDirectory(const DrivePath& dir, bool exclusive,
                         std::unique_ptr<DirectoryLock>& lock) override {
        lock.reset();
        HostFd fd;
        Status status = OpenDirectory(dir, fd);
        if (!status.ok()) return status;
        return LockHostDirectory(std::move(fd), dir, exclusive, lock);
    }

    Status HostPath(const DrivePath& file, std::string& host) override {
        host.clear();
        if (file.empty()) return Refused(file, "is the root");
        HostPlace place;
        Status status = Locate(file, place, false);
        if (!status.ok()) return status;
        if (!place.exists || place.entry.directory) {
            return NotFound(Operation::File, DosPathText(file));
        }
        host = root_;
        const std::string below = JoinHostPath(place.parent_host, place.entry.host);
        if (host.empty() || host.back() != '/') host += "/";
        host += below;
        return Status::Ok();
    }

  private:
    // The drive's root, opened path-only. The descriptor is held from one call to the next
    // while the root's host path still leads to the same directory, which every call looks
    // at first (every operation, at its start, in an operation); when it leads elsewhere (the
    // directory removed, renamed or replaced, a link changed) the root is opened anew, so that
    // each call acts in what the path names then.
    Status OpenRoot(int& root) const {
        root = -1;
        if (root_checked_ && held_root_.valid()) {
            root = held_root_.get();
            return Status::Ok();
        }
        struct stat st {};
        if (stat(root_.c_str(), &st) != 0) {
            const int error = errno;
            held_root_.Reset();
            return StatusFromErrno(error, Operation::DriveRoot, root_);
        }
        if (!held_root_.valid() || st.st_dev != held_device_ || st.st_ino != held_inode_) {
            held_root_ = HostFd(open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!held_root_.valid() || fstat(held_root_.get(), &st) != 0) {
                const int error = errno;
                held_root_.Reset();
                return StatusFromErrno(error, Operation::DriveRoot, root_);
            }
            held_device_ = st.st_dev;
            held_inode_ = st.st_ino;
        }
        root = held_root_.get();
        return Status::Ok();
    }

    // The directory `dir`, opened for reading; 76 when it is missing.
    Status OpenDirectory(const DrivePath& dir, HostFd& fd) const {
        int root = -1;
        std::string host;
        Status status = OpenRoot(root);
        if (status.ok()) status = ResolveHostDirectory(root, dir, host, &names_);
        if (!status.ok()) return status;
        fd = HostFd(
            HostCalls().open_beneath(root, HostPathArgument(host), O_RDONLY | O_DIRECTORY, 0));
        if (!fd.valid()) return StatusFromErrno(errno, Operation::Directory, DosPathText(dir));
        return Status::Ok();
    }

    // The place of `path`, its directory opened when `with_directory` (LocateHostName); in an
    // operation the directory stays open for its other steps.
    // REQUIRES: `path` is not empty.
    Status Locate(const DrivePath& path, HostPlace& place, bool with_directory = true) const {
        Status status = OpenRoot(place.root);
        if (!status.ok()) return status;
        return LocateHostName(path, place, &names_, operations_ > 0 ? &opened_ : nullptr,
                              with_directory);
    }

    // The entry that `place` found, opened path-only: as the lookup opened it, or now.
    static HostFd OpenFound(HostPlace& place) {
        if (place.entry_fd.valid()) return std::move(place.entry_fd);
        return HostFd(HostCalls().open_beneath(
            place.root, JoinHostPath(place.parent_host, place.entry.host).c_str(), O_PATH, 0));
    }

    // StampOf the directory of `place` just before a change there: as the lookup of the name
    // took it, or taken now.
    static HostDirectoryCache::Stamp StampBefore(const HostPlace& place) {
        return place.parent_stamp.valid ? place.parent_stamp
                                        : HostDirectoryCache::StampOf(place.parent_fd);
    }

    // A rename, link or replacement may take directories held for the operation elsewhere:
    // once it is done, they are found anew.
    struct ForgetOpenedAtEnd {
        explicit ForgetOpenedAtEnd(OpenedDirectories& opened) : opened(opened) {}
        ~ForgetOpenedAtEnd() { opened.Clear(); }
        OpenedDirectories& opened;
    };

    // A rename, link or replacement told to the kept listings of both directories: the
    // source's name leaves its directory (unless it is a link), the target's comes.
    class Change {
      public:
        Change(HostDirectoryCache& names, const HostPlace& source, const HostPlace& target)
            : names_(names), source_(source), target_(target), target_before_(StampBefore(target)) {
            // Both names in the one directory held for the operation: one stamp.
            source_before_ = source.parent_fd == target.parent_fd && !source.parent_stamp.valid
                                 ? target_before_
                                 : StampBefore(source);
        }

        void Failed() const {
            names_.Forget(source_.parent_fd);
            if (target_.parent_fd != source_.parent_fd) names_.Forget(target_.parent_fd);
        }

        // `added`: the host name that the target's directory gains, empty when it replaced
        // one of the same name.
        void Done(bool source_leaves, const std::string& added, bool directory) const {
            const bool same_directory = source_before_.valid && target_before_.valid &&
                                        source_before_.device == target_before_.device &&
                                        source_before_.inode == target_before_.inode;
            if (same_directory) {
                // One directory, two changes: the listing is brought up to date from the
                // time before both, or dropped.
                const auto now = HostDirectoryCache::StampOf(target_.parent_fd);
                names_.Update(now, source_before_, [&](HostListing& l) {
                    return (!source_leaves || l.Removed(source_.entry.host)) &&
                           (added.empty() || l.Added(added, directory));
                });
                names_.UpdateAbsent(now, source_before_, added, true);
                return;
            }
            if (source_leaves) {
                names_.Removed(source_.parent_fd, source_before_, source_.entry.host);
            }
            if (!added.empty()) {
                names_.Added(target_.parent_fd, target_before_, added, directory);
            }
        }

      private:
        HostDirectoryCache& names_;
        const HostPlace& source_;
        const HostPlace& target_;
        HostDirectoryCache::Stamp source_before_;
        HostDirectoryCache::Stamp target_before_;
    };

    // The places of the two names of a rename, a link or a replacement; 53 when `from` is
    // missing.
    Status LocatePair(const DrivePath& from, const DrivePath& to, HostPlace& source,
                      HostPlace& target) {
        if (from.empty()) return Refused(from, "is the root");
        if (to.empty()) return Refused(to, "is the root");
        Status status = Locate(from, source);
        if (status.ok()) status = Locate(to, target);
        if (!status.ok()) return status;
        if (!source.exists) return NotFound(Operation::File, DosPathText(from));
        return Status::Ok();
    }

    // A rename, or with `link` a hard link: `to` gets the DOS name in upper case.
    // `host_error` is set to the errno of a failed host call.
    Status Rename(const DrivePath& from, const DrivePath& to,
                  int (*operation)(int, const char*, int, const char*), const char* what,
                  int* host_error = nullptr) {
        const ForgetOpenedAtEnd forget(opened_);
        HostPlace source;
        HostPlace target;
        Status status = LocatePair(from, to, source, target);
        if (!status.ok()) return status;
        if (target.exists) return AlreadyExists(DosPathText(to));
        if (cd_rom_) return Refused(from, "read-only drive");
        if (!IsDosName(to.back())) return Refused(to, "not a valid name");
        const Change change(names_, source, target);
        if (operation(source.parent_fd, source.entry.host.c_str(), target.parent_fd,
                      to.back().c_str()) != 0) {
            const int error = errno;
            if (host_error != nullptr) *host_error = error;
            change.Failed();
            return StatusFromErrno(
                error, Operation::NewName,
                DosPathText(from) + " cannot be " + what + " as " + DosPathText(to));
        }
        change.Done(operation != HostCalls().link, to.back(), source.entry.directory);
        return Status::Ok();
    }

    std::string root_;
    bool cd_rom_;
    mutable HostFd held_root_;
    mutable dev_t held_device_ = 0;
    mutable ino_t held_inode_ = 0;
    // The operations begun and not yet ended, and whether the outermost found the root as held.
    int operations_ = 0;
    bool root_checked_ = false;
    // The listings that lookups of names needed, kept true by this drive's own changes.
    mutable HostDirectoryCache names_;
    // The directories that the operation under way has opened; none between operations.
    mutable OpenedDirectories opened_;
};

}  // namespace

std::unique_ptr<Drive> MakeHostDrive(const std::string& root, bool cd_rom) {
    return std::make_unique<HostDrive>(root, cd_rom);
}

}  // namespace platform
