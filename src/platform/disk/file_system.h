// The DOS file system of the emulated machine: drive letters A to Z, a current drive, one
// current directory per drive, and the DOS services the installer uses (change, make and
// search directories; open, delete and rename files). Paths are DOS paths: an optional drive
// letter and colon, backslashes, "." and "..", absolute or relative to the drive's current
// directory, matched without regard to case. No path reaches outside its drive's root.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/disk/drive.h"

namespace platform {

class FileSystem {
  public:
    FileSystem();
    ~FileSystem();

    // The services called while it lives on the drive of `path` (its letter, or the current
    // drive) as one DOS operation of that drive (Drive::BeginOperation): a step of a file type
    // that takes several services, such as putting a file written anew in place. Each service
    // still reports what it finds; `fs` may be nullptr (nothing is held).
    class Operation {
      public:
        Operation(FileSystem* fs, std::string_view path);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

      private:
        Drive* drive_ = nullptr;
    };

    // Puts `drive` behind `letter` (A..Z, either case). The drive's current directory is its
    // root. REQUIRES: the letter is not mapped yet.
    void Map(char letter, std::unique_ptr<Drive> drive);
    Drive* DriveOf(char letter) const;  // nullptr when unmapped
    // Puts the next medium in the changer of `letter` (Drive::NextMedium), whose current
    // directory is its root again. False when the drive is unmapped or holds no further medium.
    bool NextMedium(char letter);

    // The current directory of the current drive with its drive: "C:\TOOLS", or "C:\".
    std::string CurrentDirectory() const;
    char CurrentDrive() const;  // upper case
    // Makes `letter` current: 5 outside A..Z (either case), 68 when unmapped.
    Status SelectDrive(char letter);

    // CHDIR: sets the current directory of the path's drive (not the current drive).
    Status ChangeDirectory(std::string_view path);
    // MKDIR: 75 when the directory exists, 76 when its parent does not.
    Status MakeDirectory(std::string_view path);
    // Ok when `path` is an existing directory (a drive root included); 76 when it is not;
    // 68 for an unmapped drive.
    Status CheckDirectory(std::string_view path);
    Status Delete(std::string_view path);
    // RMDIR of an empty directory; 75 for one that is not empty, for a drive's root and for a
    // current directory.
    Status RemoveDirectory(std::string_view path);
    // Both names on the same drive (75 otherwise); 58 when `to` exists already, 53 when
    // `from` is missing.
    Status Rename(std::string_view from, std::string_view to);
    // Renames the file `from` over the file `to` on the same drive in one step (see
    // Drive::Replace); `to` need not exist.
    Status Replace(std::string_view from, std::string_view to);
    // Gives the file `from` the second name `to` on the same drive (a hard link), as Rename
    // fails; `from` keeps its name.
    Status Link(std::string_view from, std::string_view to);
    // Makes the names in the directory `path` durable after a create, rename or link in it.
    Status SyncDirectory(std::string_view path);
    // Drive::FreeSpace of the directory `path`.
    Status FreeSpace(std::string_view path, std::optional<std::uint64_t>& bytes);

    // Every entry of the directory `path`, directories included (Drive::List).
    Status List(std::string_view path, std::vector<DirEntry>& entries);

    // Directory search for ordinary files (no directories): the first bare name that matches
    // `pattern` (wildcards * and ? in the last component; a pattern ending in a directory means
    // "*.*"), or "" when nothing matches or the directory is missing. 68 for an unmapped drive,
    // 71 when the drive is not ready.
    Status FindFirst(std::string_view pattern, std::string& name);
    // The next match of the last FindFirst, or "" when none is left.
    Status FindNext(std::string& name);

    // The identity of what `path` leads to (Drive::Identify): a file, a directory (a drive root
    // included), something else, or nothing.
    Status Identify(std::string_view path, FileIdentity& identity);
    // The rights of the file `path` (Drive::Rights): nothing when no file is there.
    Status Rights(std::string_view path, std::optional<FileRights>& rights);
    // Holds the lock of the directory `path` for as long as `lock` lives (Drive::LockDirectory);
    // 70 when another open holds it in a way that conflicts.
    Status LockDirectory(std::string_view path, bool exclusive,
                         std::unique_ptr<DirectoryLock>& lock);

    // The host path of the existing file `path` (Drive::HostPath).
    Status HostPath(std::string_view path, std::string& host);

    // Opens a file: the building block of the file types of files.h.
    Status Open(std::string_view path, OpenMode mode, Sharing sharing,
                std::unique_ptr<FileHandle>& handle);

  private:
    struct Slot {
        std::unique_ptr<Drive> drive;
        DrivePath current;
    };
    // A drive's operation from BeginOperation to the end of the scope.
    class DriveScope {
      public:
        DriveScope() = default;
        ~DriveScope();
        DriveScope(const DriveScope&) = delete;
        DriveScope& operator=(const DriveScope&) = delete;
        Status Begin(Drive* drive);

      private:
        Drive* drive_ = nullptr;
    };
    struct Resolved {
        char letter;
        Drive* drive;
        DrivePath path;
        DriveScope operation;  // the service is one operation of the drive
    };
    // Resolves `path` against the current drive and directories, and begins the drive's
    // operation. 68 for an unmapped drive, 5 for a letter outside A..Z, 71 when the drive is
    // not ready.
    Status Resolve(std::string_view path, Resolved& resolved) const;
    // Resolves two paths that must be on the same drive and performs that drive's `operation`
    // (Rename, Link, Replace) on them.
    Status OnSameDrive(std::string_view from, std::string_view to,
                       Status (Drive::*operation)(const DrivePath&, const DrivePath&)) const;

    std::array<Slot, 26> slots_;
    char current_ = 'C';
    std::string matches_;         // the names the last FindFirst found, each ended by a NUL
    std::size_t next_match_ = 0;  // where the next one begins
};

// Matches a DOS name against a DOS wildcard pattern, both upper case, the way DOS does it:
// name and extension each padded, "*" filling the rest of its part with "?".
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace platform
