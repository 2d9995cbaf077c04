// A drive that breaks on purpose: it passes every operation to a real drive, except the calls
// that a test has chosen, which fail with a chosen status number (57 for a failing device, 61
// for a full disk, ...). The files it opens fail the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/drive.h"
#include "platform/disk/file_system.h"

namespace testing_support {

// The operations of a drive and of its open files.
enum class DriveOperation {
    Ready,
    CheckDirectory,
    List,
    MakeDirectory,
    RemoveFile,
    RemoveDirectory,
    Rename,
    Link,
    SyncDirectory,
    Open,
    Read,   // FileHandle::ReadAt
    Write,  // FileHandle::WriteAt
    Length,
    Truncate,
    Sync,
    Replace,
};

class FaultyDrive : public platform::Drive {
  public:
    explicit FaultyDrive(std::unique_ptr<platform::Drive> inner);

    // Makes calls of `operation` fail with `code`: after `skip` calls that this rule lets pass,
    // the next `times` calls (every one from then on when `times` is negative). With a `name`
    // only calls on a path whose last component is that name count (for Read, Write and the
    // other file operations: the name the file was opened by).
    void Fail(DriveOperation operation, int code, int times = 1, std::string name = "",
              int skip = 0);
    // Removes every rule: the drive works again.
    void Heal();
    // How many calls the rules have made fail so far.
    int Failures() const;
    // How many bytes the files opened by the name `name` (the last component) have read.
    std::uint64_t BytesRead(const std::string& name) const;

    // Every successful Open, in order.
    struct OpenCall {
        std::string name;  // last component of the path
        platform::OpenMode mode;
        platform::Sharing sharing;
    };
    const std::vector<OpenCall>& Opens() const { return opens_; }

    bool IsCdRom() const override;
    platform::Status Ready() override;
    // The start of an operation fails as Ready does.
    platform::Status BeginOperation() override;
    void EndOperation() override;
    platform::Status CheckDirectory(const platform::DrivePath& dir) override;
    platform::Status List(const platform::DrivePath& dir,
                          std::vector<platform::DirEntry>& entries) override;
    platform::Status MakeDirectory(const platform::DrivePath& dir) override;
    platform::Status RemoveFile(const platform::DrivePath& file) override;
    platform::Status RemoveDirectory(const platform::DrivePath& dir) override;
    platform::Status Rename(const platform::DrivePath& from,
                            const platform::DrivePath& to) override;
    platform::Status Replace(const platform::DrivePath& from,
                             const platform::DrivePath& to) override;
    platform::Status Link(const platform::DrivePath& from, const platform::DrivePath& to) override;
    platform::Status SyncDirectory(const platform::DrivePath& dir) override;
    platform::Status Open(const platform::DrivePath& file, platform::OpenMode mode,
                          platform::Sharing sharing,
                          std::unique_ptr<platform::FileHandle>& handle) override;
    // Identities and directory locks are passed on as they are.
    platform::Status Rights(const platform::DrivePath& path,
                            std::optional<platform::FileRights>& rights) override;
    platform::Status Identify(const platform::DrivePath& path,
                              platform::FileIdentity& identity) override;
    platform::Status LockDirectory(const platform::DrivePath& dir, bool exclusive,
                                   std::unique_ptr<platform::DirectoryLock>& lock) override;
    // The room left on the drive: what SetFreeSpace gave, else the host's.
    platform::Status FreeSpace(const platform::DrivePath& dir,
                               std::optional<std::uint64_t>& bytes) override;
    void SetFreeSpace(std::optional<std::uint64_t> bytes) { free_space_ = bytes; }

    struct Rules;

  private:
    std::unique_ptr<platform::Drive> inner_;
    std::shared_ptr<Rules> rules_;  // shared with the open files, which may outlive the drive
    std::vector<OpenCall> opens_;
    std::optional<std::uint64_t> free_space_;
};

// Maps `letter` of `fs` to a FaultyDrive over the host directory `root` (created), a hard disk
// or a CD-ROM drive; returns the drive, which `fs` owns, for the test to steer.
FaultyDrive& MapFaultyDrive(platform::FileSystem& fs, char letter,
                            const std::filesystem::path& root, bool cd_rom = false);

}  // namespace testing_support
