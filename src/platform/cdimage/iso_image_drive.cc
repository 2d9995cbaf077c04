// The CD image drive: the image's files opened once per disk, the reader over them, and a
// bounded cache of parsed directories so that a directory search and the opens that follow it
// parse each directory once.
#include "platform/cdimage/iso_image_drive.h"

#include <list>
#include <map>

#include "platform/cdimage/cd_image_file.h"
#include "platform/cdimage/iso9660_reader.h"
#include "platform/disk/dos_names.h"

namespace platform {
namespace {

constexpr std::size_t MaxPathDepth = 64;
constexpr std::size_t MaxCachedDirectories = 64;
// What the parsed directories kept besides the last one read may take in memory.
constexpr std::uint64_t MaxCachedMemory = std::uint64_t(256) << 20;

Status ReadOnly() { return Status::Error(PathFileAccessError, "the CD-ROM drive is read-only"); }

// One opened image: what open files of it share.
struct Mount {
    std::vector<WatchedFile> files;
    std::unique_ptr<CdImageFile> image;
    std::unique_ptr<Iso9660Reader> reader;
};

class IsoFileHandle : public FileHandle {
  public:
    IsoFileHandle(std::shared_ptr<Mount> mount, IsoEntry entry)
        : mount_(std::move(mount)), entry_(std::move(entry)) {}

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
        return mount_->reader->ReadFile(entry_, offset, buffer, got);
    }
    Status WriteAt(std::uint64_t, std::span<const std::uint8_t>) override { return ReadOnly(); }
    Status Length(std::uint64_t& length) override {
        length = entry_.size;
        return Status::Ok();
    }
    Status Truncate(std::uint64_t) override { return ReadOnly(); }
    Status Sync() override { return Status::Ok(); }

  private:
    std::shared_ptr<Mount> mount_;
    IsoEntry entry_;
};

class IsoImageDrive : public Drive {
  public:
    explicit IsoImageDrive(std::string path) : path_(std::move(path)) {}

    // The first mount; its problem, or its notes, are what the operator is told about.
    std::string MountNow(std::vector<std::string>* notes) {
        Status ready = Ready();
        if (ready.ok() && notes) {
            for (const std::string& note : mount_->image->notes()) {
                notes->push_back(path_ + ": " + note);
            }
        }
        return ready.ok() ? std::string() : ready.detail();
    }

    bool IsCdRom() const override { return true; }

    Status Ready() override {
        if (mount_ && Unchanged(mount_->files)) return Status::Ok();
        if (!mount_ && !failed_.empty() && Unchanged(failed_)) return NotReady(problem_);
        Forget();
        return MountImage();
    }

    Status CheckDirectory(const DrivePath& dir) override {
        IsoEntry entry;
        Status found = Lookup(dir, Operation::Directory, entry);
        if (!found.ok()) return found;
        if (!entry.directory) return Status::Error(PathNotFound, "not a directory");
        return Status::Ok();
    }

    Status List(const DrivePath& dir, std::vector<DirEntry>& entries) override {
        entries.clear();
        IsoEntry entry;
        Status found = Lookup(dir, Operation::Directory, entry);
        if (!found.ok()) return found;
        if (!entry.directory) return Status::Error(PathNotFound, "not a directory");
        std::shared_ptr<const IsoDirectory> listing;
        if (Status read = Directory(entry, listing); !read.ok()) return read;
        for (const IsoEntry& item : listing->entries) {
            if (item.hidden) continue;
            entries.push_back({item.name, item.directory, item.directory ? 0 : item.size});
        }
        return Status::Ok();
    }

    Status MakeDirectory(const DrivePath&) override { return Refused(); }
    Status RemoveDirectory(const DrivePath&) override { return Refused(); }
    Status RemoveFile(const DrivePath&) override { return Refused(); }
    Status Rename(const DrivePath&, const DrivePath&) override { return Refused(); }
    Status Replace(const DrivePath&, const DrivePath&) override { return Refused(); }
    Status Link(const DrivePath&, const DrivePath&) override { return Refused(); }
    Status SyncDirectory(const DrivePath&) override { return Refused(); }

    Status Open(const DrivePath& file, OpenMode mode, Sharing,
                std::unique_ptr<FileHandle>& handle) override {
        handle.reset();
        if (mode != OpenMode::ReadExisting) return Refused();
        if (file.empty()) return Status::Error(PathFileAccessError, "the root is a directory");
        IsoEntry entry;
        Status found = Lookup(file, Operation::File, entry);
        if (!found.ok()) return found;
        if (entry.directory) {
            return Status::Error(PathFileAccessError, file.back() + " is a directory");
        }
        if (!entry.damage.empty()) {
            return Status::Error(DiskMediaError, "damaged CD image: " + entry.damage);
        }
        handle = std::make_unique<IsoFileHandle>(mount_, std::move(entry));
        return Status::Ok();
    }

  private:
    static Status NotReady(std::string why) { return Status::Error(DiskNotReady, std::move(why)); }

    Status Refused() {
        Status ready = Ready();
        return ready.ok() ? ReadOnly() : ready;
    }

    void Forget() {
        mount_.reset();
        cache_.clear();
        lru_.clear();
        cached_memory_ = 0;
    }

    Status MountImage() {
        auto mount = std::make_shared<Mount>();
        Status opened = CdImageFile::Open(path_, mount->files, mount->image);
        if (opened.ok()) {
            opened = Iso9660Reader::Open(mount->image->image(), mount->reader, {},
                                         mount->image->volume_sector());
        }
        if (!opened.ok()) {
            failed_ = std::move(mount->files);
            problem_ = path_ + ": " + opened.detail();
            return NotReady(problem_);
        }
        failed_.clear();
        mount_ = std::move(mount);
        return Status::Ok();
    }

    // Drops the least recently used directories until `room` more bytes fit.
    void Evict(std::uint64_t room) {
        while (!lru_.empty() &&
               (lru_.size() >= MaxCachedDirectories || cached_memory_ + room > MaxCachedMemory)) {
            cached_memory_ -= lru_.back().second->memory;
            cache_.erase(lru_.back().first);
            lru_.pop_back();
        }
    }

    // The parsed directory `dir`, from the cache or read now.
    Status Directory(const IsoEntry& dir, std::shared_ptr<const IsoDirectory>& listing) {
        std::pair<std::uint64_t, std::uint64_t> key{dir.extents.empty() ? 0 : dir.extents[0].offset,
                                                    dir.size};
        if (auto it = cache_.find(key); it != cache_.end()) {
            lru_.splice(lru_.begin(), lru_, it->second);
            listing = it->second->second;
            return Status::Ok();
        }
        // A directory larger than the cache's share is kept only until the next one is read,
        // so that two of them are never held at once.
        Evict(0);
        auto parsed = std::make_shared<IsoDirectory>();
        if (Status read = mount_->reader->ReadDirectory(dir, *parsed); !read.ok()) return read;
        Evict(parsed->memory);
        lru_.emplace_front(key, parsed);
        cache_[key] = lru_.begin();
        cached_memory_ += parsed->memory;
        listing = std::move(parsed);
        return Status::Ok();
    }

    // The entry that `path` names (the root for an empty path). A missing last component is
    // reported as `operation` reports it; a directory on the way, 76.
    Status Lookup(const DrivePath& path, Operation operation, IsoEntry& entry) {
        if (Status ready = Ready(); !ready.ok()) return ready;
        if (path.size() > MaxPathDepth) return Status::Error(PathNotFound, "path too deep");
        entry = mount_->reader->root();
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (!entry.directory) return Status::Error(PathNotFound, path[i - 1] + " is a file");
            std::shared_ptr<const IsoDirectory> listing;
            if (Status read = Directory(entry, listing); !read.ok()) return read;
            const IsoEntry* found = listing->Find(UpperCase(path[i]));
            if (!found) {
                return NotFound(i + 1 == path.size() ? operation : Operation::Directory, path[i]);
            }
            entry = *found;
        }
        return Status::Ok();
    }

    std::string path_;
    std::shared_ptr<Mount> mount_;
    std::vector<WatchedFile> failed_;  // the image that could not be mounted, and why
    std::string problem_;
    using Key = std::pair<std::uint64_t, std::uint64_t>;  // a directory's offset and size
    std::list<std::pair<Key, std::shared_ptr<const IsoDirectory>>> lru_;  // most recent first
    std::map<Key, decltype(lru_)::iterator> cache_;
    std::uint64_t cached_memory_ = 0;
};

}  // namespace

std::unique_ptr<Drive> MakeIsoImageDrive(const std::string& image_path, std::string& problem,
                                         std::vector<std::string>* notes) {
    auto drive = std::make_unique<IsoImageDrive>(image_path);
    problem = drive->MountNow(notes);
    return drive;
}

}  // namespace platform
