// What a drive answers that keeps no identities, rights or directory locks and cannot open a
// file again (a CD-ROM image), and the entries of a directory one at a time from its list.
#include "platform/disk/drive.h"

namespace platform {

namespace {

Status NotKept(const char* what) {
    return Status::Error(PathFileAccessError, std::string(what) + ": not kept by this drive");
}

}  // namespace

Status FileHandle::Identify(FileIdentity& identity) {
    identity = FileIdentity{};
    return NotKept("file identity");
}

Status Drive::VisitEntries(const DrivePath& dir,
                           const std::function<void(const DirEntry&)>& visit) {
    std::vector<DirEntry> entries;
    Status status = List(dir, entries);
    if (!status.ok()) return status;
    for (const DirEntry& entry : entries) visit(entry);
    return Status::Ok();
}

Status FileHandle::Rights(FileRights& rights) {
    rights = FileRights{};
    return NotKept("file rights");
}

Status FileHandle::TakeRights(const FileRights&, RightsKept& kept) {
    kept = RightsKept::None;
    return NotKept("file rights");
}

Status FileHandle::OpenAgainForReading(std::unique_ptr<FileHandle>& reader) {
    reader.reset();
    return NotKept("opening a file again");
}

Status Drive::Rights(const DrivePath&, std::optional<FileRights>& rights) {
    rights.reset();
    return NotKept("file rights");
}

Status Drive::Identify(const DrivePath&, FileIdentity& identity) {
    identity = FileIdentity{};
    return NotKept("file identity");
}

Status Drive::LockDirectory(const DrivePath&, bool, std::unique_ptr<DirectoryLock>& lock) {
    lock.reset();
    return NotKept("directory lock");
}

Status Drive::HostPath(const DrivePath&, std::string& host) {
    host.clear();
    return NotKept("host path");
}

Status Drive::FreeSpace(const DrivePath&, std::optional<std::uint64_t>& bytes) {
    bytes.reset();
    return Status::Ok();
}

}  // namespace platform
