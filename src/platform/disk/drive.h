// A drive of the emulated DOS machine: what one drive letter leads to. A hard disk is a host
// directory; a CD-ROM drive is a read-only host directory or an ISO 9660 image. The file system
// (file_system.h) resolves DOS paths to component lists and hands them to the drive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/disk/file_rights.h"

namespace platform {

// Components below the drive's root, each a DOS name in upper case ("NIGHT", "DIR0").
using DrivePath = std::vector<std::string>;

// How a file is opened. Every mode can read; all but ReadExisting can write.
enum class OpenMode {
    ReadExisting,       // the file must exist (53 when it does not)
    ReadWriteCreate,    // opened as it is, created empty when missing
    ReadWriteTruncate,  // created, or emptied when it exists
    CreateNew,          // created; 58 when a file of that name exists already
};

// DOS sharing modes, seen by other processes as advisory locks (two installers exclude each
// other). An open that meets another process's conflicting lock fails with 70.
enum class Sharing {
    DenyNone,
    DenyWrite,
    Exclusive,
};

// What the host tells of a name or an open file without reading it: which file it is, its
// length, when it was last written, and whether it may be replaced or removed.
struct FileIdentity {
    enum Kind {
        Missing,
        File,
        Directory,
        Other
    } kind = Missing;  // Other: a device, a pipe,
                       // a link leading nowhere
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t length = 0;
    std::int64_t modified = 0;  // the time of the last write, in nanoseconds
    // The time of the last change of the file (its contents, names or attributes), in
    // nanoseconds: the host sets it, and no program can set it back.
    std::int64_t changed = 0;
    // False for a file the host will not let be renamed over or removed (immutable or
    // append-only), and for a directory whose names cannot be changed (such a file, read-only,
    // or on a read-only mount).
    bool replaceable = true;
    // Of kind Other: a symbolic link, which leads out of the drive or to nothing.
    bool link = false;
    // The times are set by this machine's kernel from its file clock (FileClockNow), in
    // nanoseconds: a local file system that keeps fine times (ext4, XFS, Btrfs, F2FS, tmpfs).
    // False where a server or a file system program may set them from a clock of its own
    // (FUSE, NFS, SMB and the like) and for every file system not known to do so.
    bool kernel_times = false;

    // The same file: the same kind, device and inode.
    bool SameFile(const FileIdentity& other) const {
        return kind == other.kind && device == other.device && inode == other.inode;
    }
    // The same file, neither written nor cut since: its length and times of writing and of
    // change too.
    bool Unchanged(const FileIdentity& other) const {
        return SameFile(other) && length == other.length && modified == other.modified &&
               changed == other.changed;
    }
};

// The clock from which the kernel sets the times of files of FileIdentity::kernel_times, in
// nanoseconds since the epoch (Linux: CLOCK_REALTIME_COARSE, which moves a tick of 1 to 4 ms at
// a time). A change after it reads past a file's time of change is given a later time: the
// kernel takes it from this clock, or from the finer clock that is never behind it.
std::int64_t FileClockNow();

// A hold on a directory (Drive::LockDirectory), released when destroyed.
class DirectoryLock {
  public:
    virtual ~DirectoryLock() = default;
};

// One open file. Closing is destruction.
class FileHandle {
  public:
    virtual ~FileHandle() = default;
    // Reads up to buffer.size() bytes at offset; `got` is less at the end of the file.
    virtual Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                          std::size_t& got) = 0;
    virtual Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual Status Length(std::uint64_t& length) = 0;
    virtual Status Truncate(std::uint64_t length) = 0;
    // Makes what was written durable (fsync on a host file).
    virtual Status Sync() = 0;
    // Sets the writing out of what was written going without waiting for it, so that a later
    // flush, the host's or the program's, finds it done or under way. A hint: nothing fails.
    virtual void StartWriteOut() {}
    // The identity of the open file (a file of kind File). 75 where the drive keeps none.
    virtual Status Identify(FileIdentity& identity);
    // The owner, group, mode and access ACL of the open file (file_rights.h). 75 where the
    // drive keeps none.
    virtual Status Rights(FileRights& rights);
    // Gives the open file `rights` as far as this user may (GiveHostRights): `kept` None when
    // it may not keep what must be kept. 75 where the drive keeps no rights.
    // REQUIRES: the file is written to its end (a write may clear the set-user-ID bit).
    virtual Status TakeRights(const FileRights& rights, RightsKept& kept);
    // A second open of this very file (not of its name, which may lead elsewhere by now), for
    // reading only, with no sharing mode and a read position of its own. 75 where the drive
    // cannot open a file anew.
    virtual Status OpenAgainForReading(std::unique_ptr<FileHandle>& reader);
};

struct DirEntry {
    std::string name;  // the DOS name, upper case, 8.3 (an alias where the host name is not)
    bool directory = false;
    std::uint64_t size = 0;
};

class Drive {
  public:
    virtual ~Drive() = default;
    // True for a CD-ROM drive: every write, create, delete, rename or make-directory fails
    // with 75.
    virtual bool IsCdRom() const = 0;
    // 71 when the medium is gone (the mapped directory or image is missing now).
    virtual Status Ready() = 0;
    // The start and the end of one DOS operation on the drive, which may take several of the
    // calls below: between them the drive may hold as true what it checked at the start (that
    // its medium is the one it holds) rather than check it again at every call. Operations
    // inside an operation are part of it. BeginOperation checks as Ready does and returns what
    // Ready would; EndOperation is called once for every BeginOperation, whatever it returned.
    // Without them every call checks for itself.
    virtual Status BeginOperation() { return Ready(); }
    virtual void EndOperation() {}
    // Ok when `dir` names an existing directory; 76 otherwise.
    virtual Status CheckDirectory(const DrivePath& dir) = 0;
    // Every entry of `dir` but "." and "..": ordinary files and directories, in the drive's
    // order (ascending DOS name on a host directory, directory order on an image). Hidden
    // entries are left out. 76 when `dir` is not a directory.
    virtual Status List(const DrivePath& dir, std::vector<DirEntry>& entries) = 0;
    // The entries of `dir` as List gives them, one at a time to `visit`, without a list of
    // them all where the drive can do without one, and for a search of names: a size may be
    // left 0 where the drive would have to look at the entry for it. The same statuses as List.
    virtual Status VisitEntries(const DrivePath& dir,
                                const std::function<void(const DirEntry&)>& visit);
    // 75 when it exists already or the drive refuses writing; 76 when the parent is missing.
    virtual Status MakeDirectory(const DrivePath& dir) = 0;
    virtual Status RemoveFile(const DrivePath& file) = 0;
    // RMDIR: only an empty directory goes (75 for one that is not empty, 76 when missing).
    virtual Status RemoveDirectory(const DrivePath& dir) = 0;
    // Renames a file or directory; 58 when `to` exists already (in any case, or as an alias).
    virtual Status Rename(const DrivePath& from, const DrivePath& to) = 0;
    // Renames the file `from` to `to`, replacing the file `to` in one step when it exists, so
    // that no instant is without a file of that name. 53 when `from` is missing, 75 when `to` is
    // a directory.
    virtual Status Replace(const DrivePath& from, const DrivePath& to) = 0;
    // Gives the file `from` a second name `to` (a hard link); 58 when `to` exists already, 5
    // when the file system refuses hard links (EPERM, EOPNOTSUPP, ENOSYS, EMLINK).
    virtual Status Link(const DrivePath& from, const DrivePath& to) = 0;
    // Makes the names of `dir` durable (fsync of the directory), after a create, rename or
    // link in it. 76 when `dir` is not a directory.
    virtual Status SyncDirectory(const DrivePath& dir) = 0;
    // 53 when a file opened with ReadExisting is missing, 76 when its directory is missing,
    // 75 when it is a directory; 70 when another open's sharing mode conflicts. On a CD-ROM
    // drive an existing file opens for reading in every mode but ReadWriteTruncate and
    // CreateNew (as DOS falls back to reading on a read-only medium), and writing through it
    // fails with 75.
    virtual Status Open(const DrivePath& file, OpenMode mode, Sharing sharing,
                        std::unique_ptr<FileHandle>& handle) = 0;
    // The identity of what the name `path` leads to, without opening it for reading or
    // writing; kind Missing when nothing is there. 76 when its directory is missing; 75 where
    // the drive keeps no identities (a CD-ROM image).
    virtual Status Identify(const DrivePath& path, FileIdentity& identity);
    // The rights of the file `path` without opening it for reading or writing; nothing when no
    // file is there. 76 when its directory is missing; 75 where the drive keeps no rights.
    virtual Status Rights(const DrivePath& path, std::optional<FileRights>& rights);
    // Holds the lock of the directory `dir`, exclusively or shared, for as long as `lock`
    // lives; 70 when another open holds it in a way that conflicts. The lock is no file:
    // nothing appears in the directory, and no file deleted there frees it. 76 when `dir` is
    // missing; 75 where the drive keeps no such locks.
    virtual Status LockDirectory(const DrivePath& dir, bool exclusive,
                                 std::unique_ptr<DirectoryLock>& lock);
    // The host path of the existing file `file`, for a record that a program without this
    // machine's drive letters can follow (the history of the disks). 53 when it is missing; 75
    // where the drive has no host paths (a CD-ROM image).
    virtual Status HostPath(const DrivePath& file, std::string& host);
    // The bytes that this user may still write on the file system of the directory `dir`;
    // nothing where the drive cannot tell (a CD-ROM image, a drive that keeps no such count).
    // 76 when `dir` is missing.
    virtual Status FreeSpace(const DrivePath& dir, std::optional<std::uint64_t>& bytes);

    // A drive that holds several media in turn, a CD changer (changer_drive.h): how many it
    // holds, which of them (from 1) is in the drive and the name it was given by (a host file
    // or directory name). A drive of one medium holds 1 and has no name for it.
    virtual int MediaCount() const { return 1; }
    virtual int MediumNumber() const { return 1; }
    virtual std::string MediumName() const { return ""; }
    // Puts the next medium in the drive; false when the last one is in it already.
    virtual bool NextMedium() { return false; }
};

}  // namespace platform
