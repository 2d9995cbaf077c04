// The CD changer: a drive that passes every call on to the medium in it.
#include "platform/disk/changer_drive.h"

#include <cassert>

namespace platform {

namespace {

// Forwards file calls through In() to one medium of the shelf. `in_` is the medium in the drive,
// and `operation_medium_` the one on which the outermost BeginOperation was made. A swap during an
// operation therefore reaches the file calls only once EndOperation has brought `operations_` back
// to 0.
class ChangerDrive : public Drive {
  public:
    explicit ChangerDrive(std::vector<ShelfMedium> media) : media_(std::move(media)) {
        // In() and MediumName index the shelf without a check of their own, so they rely on this.
        assert(!media_.empty());
    }

    bool IsCdRom() const override { return true; }
    Status Ready() override { return In().Ready(); }
    // An operation ends on the medium it began on.
    Status BeginOperation() override {
        // Only the outermost call picks the medium. A nested one stays with it, even if NextMedium
        // has moved `in_` from 0 to 1 in between. The count rises whatever status the medium then
        // returns.
        if (operations_++ == 0) operation_medium_ = in_;
        return media_[operation_medium_].drive->BeginOperation();
    }
    void EndOperation() override {
        // Goes to the medium that was given BeginOperation, though `in_` may be on another by now.
        media_[operation_medium_].drive->EndOperation();
        // A count below 0 would make the next BeginOperation miss its test for 0 and keep an old
        // medium.
        if (operations_ > 0) --operations_;
    }
    Status CheckDirectory(const DrivePath& dir) override { return In().CheckDirectory(dir); }
    Status List(const DrivePath& dir, std::vector<DirEntry>& entries) override {
        return In().List(dir, entries);
    }
    Status VisitEntries(const DrivePath& dir,
                        const std::function<void(const DirEntry&)>& visit) override {
        return In().VisitEntries(dir, visit);
    }
    Status MakeDirectory(const DrivePath& dir) override { return In().MakeDirectory(dir); }
    Status RemoveFile(const DrivePath& file) override { return In().RemoveFile(file); }
    Status RemoveDirectory(const DrivePath& dir) override { return In().RemoveDirectory(dir); }
    Status Rename(const DrivePath& from, const DrivePath& to) override {
        return In().Rename(from, to);
    }
    Status Replace(const DrivePath& from, const DrivePath& to) override {
        return In().Replace(from, to);
    }
    Status Link(const DrivePath& from, const DrivePath& to) override { return In().Link(from, to); }
    Status SyncDirectory(const DrivePath& dir) override { return In().SyncDirectory(dir); }
    Status Open(const DrivePath& file, OpenMode mode, Sharing sharing,
                std::unique_ptr<FileHandle>& handle) override {
        return In().Open(file, mode, sharing, handle);
    }
    Status Identify(const DrivePath& path, FileIdentity& identity) override {
        return In().Identify(path, identity);
    }
    Status Rights(const DrivePath& path, std::optional<FileRights>& rights) override {
        return In().Rights(path, rights);
    }
    Status LockDirectory(const DrivePath& dir, bool exclusive,
                         std::unique_ptr<DirectoryLock>& lock) override {
        return In().LockDirectory(dir, exclusive, lock);
    }
    Status HostPath(const DrivePath& file, std::string& host) override {
        return In().HostPath(file, host);
    }
    Status FreeSpace(const DrivePath& dir, std::optional<std::uint64_t>& bytes) override {
        return In().FreeSpace(dir, bytes);
    }

    int MediaCount() const override { return static_cast<int>(media_.size()); }
    // Follows `in_` even within an operation, so after a swap it can differ from the medium that
    // file calls still reach.
    int MediumNumber() const override { return static_cast<int>(in_) + 1; }
    std::string MediumName() const override { return media_[in_].name; }
    bool NextMedium() override {
        // The shelf does not wrap: with three media `in_` stops at 2, and further calls return
        // false with the last medium still in.
        if (in_ + 1 >= media_.size()) return false;
        ++in_;
        return true;
    }

  private:
    // Within an operation, the medium it began on.
    Drive& In() { return *media_[operations_ > 0 ? operation_medium_ : in_].drive; }

    std::vector<ShelfMedium> media_;
    std::size_t in_ = 0;
    // Counts only while `operations_` is above 0; the next outermost BeginOperation overwrites it.
    std::size_t operation_medium_ = 0;
    int operations_ = 0;
};

}  // namespace

std::unique_ptr<Drive> MakeChangerDrive(std::vector<ShelfMedium> media) {
    return std::make_unique<ChangerDrive>(std::move(media));
}

}  // namespace platform
