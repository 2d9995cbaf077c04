// Opening a CD image's files: pread on each (no mount), a track source over a .bin, and for a
// cue sheet the named file opened in the sheet's folder without following a symbolic link, its
// name matched without regard to case when no file has it exactly (sheets written on DOS and
// Windows machines name "DISC.BIN" for "disc.bin").
#include "platform/cd_image_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/cd_track.h"
#include "platform/cue_sheet.h"

namespace platform {
namespace {

// Turns a path into an image that reads as 2,048-byte sectors. A name ending in .cue leads through
// the parsed sheet to a second file, while another name is opened itself and its first bytes
// decide whether a track source is put over it. Paths are recorded with Watch before they are
// opened, so a failed open still leaves entries that Unchanged can compare with the disk later.
// The track source reads through the file source, and OpenedImage owns both.
FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.kind = S_ISREG(info.st_mode)   ? FileIdentity::File
                    : S_ISDIR(info.st_mode) ? FileIdentity::Directory
                                            : FileIdentity::Other;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.length = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds become one count, so two writes within the same second can still
    // differ: 5 s and 7 ns give 5000000007.
    identity.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

// Any failure of the call, not just a missing file, leaves the identity empty. Without `follow` a
// link is identified as itself, in step with the O_NOFOLLOW open of the same path.
WatchedFile Watch(const std::string& path, bool follow) {
    struct stat info;
    WatchedFile file{path, follow, std::nullopt};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0) {
        file.identity = IdentityOf(info);
    }
    return file;
}

// A host file read with pread. Closed with the source.
class FileImageSource : public ImageSource {
  public:
    // Takes over `fd`, which the destructor closes. The size is the one seen at opening and is not
    // refreshed.
    FileImageSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileImageSource() override { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    FileImageSource(const FileImageSource&) = delete;
    FileImageSource& operator=(const FileImageSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    // Loops because pread may return fewer bytes than asked. On failure the front of the buffer
    // may already be overwritten; an empty buffer succeeds without a call.
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                return StatusFromErrno(errno, Operation::ImageRead, "cannot read the CD image");
            }
            // Zero means the end of the file with bytes still wanted: 2,048 bytes at 4,096 of a
            // 5,000-byte file give 904, then 0, then this error.
            if (n == 0) return Status::Error(DeviceIoError, "the CD image ends early");
            done += static_cast<std::size_t>(n);
        }
        return Status::Ok();
    }

  private:
    int fd_;
    std::uint64_t size_;
};

// Opens the regular file at `path`. The problem starts with `what`, or is `not_a_file` when
// something else is there.
std::unique_ptr<FileImageSource> OpenFile(const std::string& path, bool follow,
                                          const std::string& what, const std::string& not_a_file,
                                          std::string& problem) {
    // O_NOFOLLOW refuses a link only in the last part of the path, with ELOOP; links among the
    // folders before it are still followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        problem = what + (errno == ELOOP ? std::string(": a symbolic link, not a file")
                                         : ": " + std::string(std::strerror(errno)));
        return nullptr;
    }
    struct stat info;
    // Tests the open descriptor rather than the path, so the file checked is the file that will be
    // read. No source owns `fd` yet, hence the explicit close.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = not_a_file;
        return nullptr;
    }
    return std::make_unique<FileImageSource>(fd, static_cast<std::uint64_t>(info.st_size));
}

// The name in `folder` that equals `name` but for case, when exactly one does; else `name`.
std::string NameInFolder(const std::string& folder, const std::string& name) {
    // An exact match wins. An error other than ENOENT also returns the name unchanged, so that the
    // open that follows reports the real cause.
    if (::access((folder + "/" + name).c_str(), F_OK) == 0 || errno != ENOENT) return name;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return name;
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    // With both "Disc.bin" and "DISC.BIN" present, "disc.bin" is ambiguous and is returned as
    // given, rather than picking one by folder order.
    return matches == 1 ? found : name;
}

class OpenedImage : public CdImageFile {
  public:
    // Must stay declared before `track`: members are destroyed in reverse order, and the track
    // holds a reference to this source.
    std::unique_ptr<FileImageSource> file;
    std::unique_ptr<CdTrackSource> track;  // over `file`, for raw sectors and cue sheets

    // Needs `file` to be set, as it is in each image that Open returns. Without a track the file's
    // own bytes are the sectors.
    ImageSource& image() override {
        if (track) return *track;
        return *file;
    }
};

bool EndsWith(const std::string& path, const char* extension) {
    // The length test comes first, so that the pointer below never starts before the string.
    const std::size_t length = std::strlen(extension);
    return path.size() >= length &&
           ::strcasecmp(path.c_str() + path.size() - length, extension) == 0;
}

// Opens the file and track that the cue sheet at `path` names.
bool OpenCueSheet(const std::string& path, OpenedImage& opened, std::vector<WatchedFile>& files,
                  std::string& problem) {
    std::unique_ptr<FileImageSource> sheet =
        OpenFile(path, true, "cannot open the cue sheet", "not a cue sheet file", problem);
    if (!sheet) return false;
    // Checked before the text is allocated, so a huge file named .cue costs no memory.
    if (sheet->Size() > MaxCueSheetBytes) {
        problem =
            "not a cue sheet (larger than " + std::to_string(MaxCueSheetBytes >> 10) + " KiB)";
        return false;
    }
    std::string text(sheet->Size(), '\0');
    if (Status read = sheet->ReadAt(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
        !read.ok()) {
        problem = read.detail();
        return false;
    }
    CueDataTrack track;
    if (!ParseCueSheet(text, track, problem)) return false;

    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare "disc.cue" has no parent path; without the dot, the joined name would start at the
    // root folder.
    if (folder.empty()) folder = ".";
    const std::string name = NameInFolder(folder, track.file);
    const std::string bin = folder + "/" + name;
    // Recorded before the open, so that a data file missing now and appearing later counts as a
    // change. The name is the one matched in the folder.
    files.push_back(Watch(bin, false));
    const std::string what = name + " (named by the cue sheet)";
    opened.file = OpenFile(bin, false, what, what + ": not a file", problem);
    if (!opened.file) return false;
    const std::uint64_t sector_size =
        track.format == SectorFormat::Raw ? RawSectorSize : CdSectorSize;
    // A file shorter than its track (a copy a few sectors short) gives what it holds.
    const std::uint64_t in_file = opened.file->Size() / sector_size;
    // The division drops a partial last sector. A raw file of 2,349,648 bytes holds 999 sectors,
    // so a track said to end at 1,000 ends at 999.
    const std::uint64_t end = std::min(track.end_sector.value_or(in_file), in_file);
    // Also keeps `end - track.first_sector` below from wrapping around.
    if (track.first_sector >= end) {
        problem = what + ": ends before its data track begins";
        return false;
    }
    opened.track = std::make_unique<CdTrackSource>(*opened.file, track.first_sector * sector_size,
                                                   end - track.first_sector, track.format);
    return true;
}

}  // namespace

bool IsCdImageName(const std::string& path) {
    return EndsWith(path, ".iso") || EndsWith(path, ".bin") || EndsWith(path, ".img") ||
           EndsWith(path, ".cue");
}

bool Unchanged(const std::vector<WatchedFile>& files) {
    for (const WatchedFile& file : files) {
        const std::optional<FileIdentity> now = Watch(file.path, file.follow).identity;
        // A file missing both then and now counts as unchanged. Past this line both identities are
        // present or both absent, which the dereference below relies on.
        if (now.has_value() != file.identity.has_value()) return false;
        if (now && !now->Unchanged(*file.identity)) return false;
    }
    return true;
}

std::unique_ptr<CdImageFile> CdImageFile::Open(const std::string& path,
                                               std::vector<WatchedFile>& files,
                                               std::string& problem) {
    // Replaces whatever the caller's list held; OpenCueSheet adds the data file to it.
    files = {Watch(path, true)};
    auto opened = std::make_unique<OpenedImage>();
    if (EndsWith(path, ".cue")) {
        if (!OpenCueSheet(path, *opened, files, problem)) return nullptr;
        return opened;
    }
    opened->file = OpenFile(path, true, "cannot open the CD image", "not a CD image file", problem);
    if (!opened->file) return nullptr;
    bool raw = false;
    if (Status read = StartsWithSync(*opened->file, raw); !read.ok()) {
        problem = read.detail();
        return nullptr;
    }
    // The content decides here, not the extension: a .bin without the sync pattern is served as it
    // is, and an .iso with it is read as raw sectors.
    if (raw) {
        opened->track = std::make_unique<CdTrackSource>(
            *opened->file, 0, opened->file->Size() / RawSectorSize, SectorFormat::Raw);
    }
    return opened;
}

}  // namespace platform
