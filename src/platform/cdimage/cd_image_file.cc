// Opening a CD image's files: pread on each (no mount), the kind told by the content, a track
// source over raw sectors, and for a container the data file that it names opened in the
// container's folder without following a symbolic link, its name matched without regard to
// case when no file has it exactly (sheets written on DOS and Windows machines name "DISC.BIN"
// for "disc.bin").
#include "platform/cdimage/cd_image_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/cdimage/alcohol_image.h"
#include "platform/cdimage/cd_disc.h"
#include "platform/cdimage/cd_track.h"
#include "platform/cdimage/clone_cd.h"
#include "platform/cdimage/cue_sheet.h"
#include "platform/cdimage/nero_image.h"
#include "platform/cdimage/toc_file.h"

namespace platform {
namespace {

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.kind = S_ISREG(info.st_mode)   ? FileIdentity::File
                    : S_ISDIR(info.st_mode) ? FileIdentity::Directory
                                            : FileIdentity::Other;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.length = static_cast<std::uint64_t>(info.st_size);
    identity.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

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
    FileImageSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileImageSource() override { ::close(fd_); }
    FileImageSource(const FileImageSource&) = delete;
    FileImageSource& operator=(const FileImageSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                return StatusFromErrno(errno, Operation::ImageRead, "cannot read the CD image");
            }
            if (n == 0) return Status::Error(DeviceIoError, "the CD image ends early");
            done += static_cast<std::size_t>(n);
        }
        return Status::Ok();
    }

  private:
    int fd_;
    std::uint64_t size_;
};

// Opens the regular file at `path` as `file`. The problem starts with `what`, or is
// `not_a_file` when something else is there.
Status OpenFile(const std::string& path, bool follow, const std::string& what,
                const std::string& not_a_file, std::unique_ptr<FileImageSource>& file) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return UnusableImage(what + (errno == ELOOP ? std::string(": a symbolic link, not a file")
                                                    : ": " + std::string(std::strerror(errno))));
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return UnusableImage(not_a_file);
    }
    file = std::make_unique<FileImageSource>(fd, static_cast<std::uint64_t>(info.st_size));
    return Status::Ok();
}

// The name in `folder` that equals `name` but for case, when exactly one does; else `name`.
std::string NameInFolder(const std::string& folder, const std::string& name) {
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
    return matches == 1 ? found : name;
}

// A data track of the image, over one of its files.
struct OpenedTrack {
    std::unique_ptr<CdTrackSource> sectors;
    int session = 1;
    std::uint64_t address = 0;  // of its first sector on the disc
};

class OpenedImage : public CdImageFile {
  public:
    std::vector<std::unique_ptr<FileImageSource>> files;  // the data files, each once
    std::vector<OpenedTrack> tracks;                      // in the order of the disc
    std::unique_ptr<DiscSource> disc;                     // of the tracks, when it needs one
    ImageSource* image_ = nullptr;
    std::uint64_t volume_sector_ = 0;
    std::vector<std::string> notes_;

    ImageSource& image() override { return *image_; }
    std::uint64_t volume_sector() const override { return volume_sector_; }
    const std::vector<std::string>& notes() const override { return notes_; }
};

// True when the track begins with an ISO 9660 volume descriptor at its sector 16.
bool HoldsVolume(ImageSource& track) {
    std::array<std::uint8_t, 6> descriptor;
    return track.Size() >= 17 * CdSectorSize && track.ReadAt(16 * CdSectorSize, descriptor).ok() &&
           std::memcmp(descriptor.data() + 1, "CD001", 5) == 0;
}

// Makes `opened` read its tracks as a disc, its volume that of the first data track of the last
// session that holds one (a drive reads the newest session), else of the first track. A track
// whose address no header nor container gave follows the one before it, past the sectors
// between sessions. One track at the disc's start is read as it is.
void MakeDisc(OpenedImage& opened, const std::vector<std::optional<std::uint64_t>>& addresses) {
    std::vector<OpenedTrack>& tracks = opened.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (addresses[i]) {
            tracks[i].address = *addresses[i];
        } else if (i > 0) {
            const OpenedTrack& before = tracks[i - 1];
            tracks[i].address =
                before.address + before.sectors->Size() / CdSectorSize +
                (tracks[i].session != before.session
                     ? LeadOutSectors(before.session) + LeadInSectors + TrackPregapSectors
                     : 0);
        }
    }
    std::size_t volume = 0;
    for (std::size_t i = tracks.size(); i-- > 0;) {
        if ((i == 0 || tracks[i].session != tracks[i - 1].session) &&
            HoldsVolume(*tracks[i].sectors)) {
            volume = i;
            break;
        }
    }
    opened.volume_sector_ = tracks[volume].address;
    if (tracks.size() == 1 && tracks[0].address == 0) {
        opened.image_ = tracks[0].sectors.get();
        return;
    }
    // The volume's track first: a track that overlaps it is left out, not it.
    std::vector<DiscSource::Track> disc = {{tracks[volume].address,
                                            tracks[volume].sectors->Size() / CdSectorSize,
                                            tracks[volume].sectors.get()}};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (i == volume) continue;
        disc.push_back(
            {tracks[i].address, tracks[i].sectors->Size() / CdSectorSize, tracks[i].sectors.get()});
    }
    opened.disc = std::make_unique<DiscSource>(disc);
    opened.image_ = opened.disc.get();
}

bool EndsWith(const std::string& path, const char* extension) {
    const std::size_t length = std::strlen(extension);
    return path.size() >= length &&
           ::strcasecmp(path.c_str() + path.size() - length, extension) == 0;
}

// Which kind of container a file is.
enum class Container { None, CueSheet, TocFile, CloneCd, Alcohol, Nero };

struct ContainerName {
    const char* kind;   // "a cue sheet": "cannot open the cue sheet", "not a cue sheet file"
    const char* named;  // the data file: "(named by the cue sheet)"
    std::size_t limit;
};

ContainerName NameOf(Container container) {
    switch (container) {
        case Container::TocFile:
            return {"a table of contents", "(named by the table of contents)", MaxTocFileBytes};
        case Container::CloneCd:
            return {"a CloneCD control file", "(the image of the CloneCD control file)",
                    MaxCloneCdBytes};
        case Container::Alcohol:
            return {"a media descriptor", "(named by the media descriptor)",
                    MaxAlcoholDescriptorBytes};
        default:
            return {"a cue sheet", "(named by the cue sheet)", MaxCueSheetBytes};
    }
}

// The kinds of image that zapok does not read, told by their first bytes, and what to give
// instead.
struct UnreadableKind {
    std::string_view magic;
    const char* what;
};

constexpr UnreadableKind UnreadableKinds[] = {
    {"CISO", "a compressed ISO image (CSO): uncompress it to an .iso and give that"},
    {"IsZ!", "a compressed ISO image (ISZ): convert it to an .iso and give that"},
    {"MComprHD",
     "a compressed disc image (CHD): extract it with chdman extractcd to a .cue and .bin and "
     "give the .cue"},
    {std::string_view("ECM\0", 4),
     "an ECM-encoded image: restore it with ecm-uncompress and give the .bin"},
    {std::string_view("DAA\0", 4), "a DAA image: convert it to an .iso and give that"},
    {"PK\x03\x04", "a zip archive: unpack it and give the image inside"},
    {"\x1F\x8B", "a gzip-compressed file: unpack it (gunzip) and give the image inside"},
    {"7z\xBC\xAF\x27\x1C", "a 7-Zip archive: unpack it and give the image inside"},
    {"Rar!\x1A\x07", "a RAR archive: unpack it and give the image inside"},
    {std::string_view("\xFD"
                      "7zXZ\0",
                      6),
     "an xz-compressed file: unpack it (unxz) and give the image inside"},
};

// What a file that holds no ISO 9660 volume, no raw data sectors and no container is, and what
// to give instead: the file systems of DVDs and Macintosh discs by their marks (the UDF volume
// recognition sequence from sector 16, the HFS or HFS+ volume header at byte 1,024 or an Apple
// partition map), a Nero image by its name once its footer is lost, and sectors of audio by
// their size. Nothing for a file too short to be any image, which the ISO 9660 reader names.
std::optional<std::string> WhatIsNoImage(const std::string& path, ImageSource& file) {
    const std::uint64_t size = file.Size();
    if (EndsWith(path, ".nrg")) {
        return "a Nero image whose end is missing (its footer, which lists its tracks): copy the "
               "whole image again and give that";
    }
    if (size < 17 * CdSectorSize) return std::nullopt;
    std::array<std::uint8_t, 6> mark;
    for (std::uint64_t sector = 16; sector < 19 && (sector + 1) * CdSectorSize <= size; ++sector) {
        if (!file.ReadAt(sector * CdSectorSize, mark).ok()) return std::nullopt;
        const std::string_view id(reinterpret_cast<const char*>(mark.data()) + 1, 5);
        if (id == "BEA01" || id == "NSR02" || id == "NSR03") {
            return "a UDF image (the file system of DVDs) without an ISO 9660 one, which zapok "
                   "cannot read: mount it and give its folder";
        }
    }
    std::array<std::uint8_t, 2> at_0, at_512, at_1024;
    if (!file.ReadAt(0, at_0).ok() || !file.ReadAt(512, at_512).ok() ||
        !file.ReadAt(1024, at_1024).ok()) {
        return std::nullopt;
    }
    const auto is = [](std::span<const std::uint8_t> bytes, const char* text) {
        return bytes[0] == text[0] && bytes[1] == text[1];
    };
    if (is(at_1024, "BD") || is(at_1024, "H+") || is(at_1024, "HX") ||
        (is(at_0, "ER") && is(at_512, "PM"))) {
        return "an HFS image (the file system of Macintosh discs) without an ISO 9660 one, which "
               "zapok cannot read: mount it and give its folder";
    }
    if (size % RawSectorSize == 0) {
        return "2,352-byte sectors without a data sector (an audio CD's track): give the image "
               "of a data CD";
    }
    return "not a CD image: no ISO 9660 volume, no data sectors and no container that zapok "
           "reads: give an .iso, or a .bin with its .cue";
}

// What kind of image the file whose first bytes are `head` is, when its content says so
// (Container::None otherwise); an image of a kind that cannot be read is unusable.
Status ContainerOf(const std::string& path, std::span<const std::uint8_t> head, std::uint64_t size,
                   ImageSource& file, Container& container) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    container = Container::None;
    bool nero = false;
    if (LooksLikeAlcoholDescriptor(head)) {
        container = Container::Alcohol;
        return Status::Ok();
    }
    if (LooksLikeCloneCd(text)) {
        container = Container::CloneCd;
        return Status::Ok();
    }
    if (HasNeroFooter(file, nero).ok() && nero) {
        container = Container::Nero;
        return Status::Ok();
    }
    for (const UnreadableKind& kind : UnreadableKinds) {
        if (text.starts_with(kind.magic)) return UnusableImage(std::string(kind.what));
    }
    const bool is_text =
        size <= MaxCueSheetBytes && text.find('\0') == std::string_view::npos && !text.empty();
    if (is_text && LooksLikeTocFile(text)) {
        container = Container::TocFile;
    } else if (is_text && LooksLikeCueSheet(text)) {
        container = Container::CueSheet;
    } else if (EndsWith(path, ".toc")) {
        container = Container::TocFile;
    } else if (EndsWith(path, ".ccd")) {
        container = Container::CloneCd;
    } else if (EndsWith(path, ".mds")) {
        container = Container::Alcohol;
    } else if (EndsWith(path, ".sub")) {
        return UnusableImage(
            "the subchannel data of a CloneCD image, which holds no files: give its .ccd "
            "or .img");
    }
    return Status::Ok();
}

// The track `place` of `file`, described as `what`: as many sectors as the file holds of it,
// at the address that the header of its first raw sector gives, else the container's.
// `address` is set to that, when there is one.
Status OpenTrack(OpenedImage& opened, FileImageSource& file, const DataTrackPlace& place,
                 const std::string& what, std::vector<std::optional<std::uint64_t>>& addresses) {
    const std::uint64_t bytes = SectorBytes(place.format);
    const std::uint64_t size = file.Size();
    // A file shorter than its track (a copy a few sectors short) gives what it holds.
    const std::uint64_t in_file = place.offset < size ? (size - place.offset) / bytes : 0;
    const std::uint64_t sectors = std::min(place.sectors.value_or(in_file), in_file);
    if (sectors == 0) return UnusableImage(what + ": ends before its data track begins");
    std::optional<std::uint64_t> address = HeaderAddress(file, place.offset, place.format);
    addresses.push_back(address ? address : place.address);
    opened.tracks.push_back(
        {std::make_unique<CdTrackSource>(file, place.offset, sectors, place.format), place.session,
         0});
    return Status::Ok();
}

// Opens the data file and track that the container `container` at `path` names. `read` is the
// container file, when it is open.
Status OpenContainer(const std::string& path, Container container,
                     std::unique_ptr<FileImageSource> read, OpenedImage& opened,
                     std::vector<WatchedFile>& files) {
    const ContainerName name = NameOf(container);
    const std::string kind = name.kind;
    if (!read) {
        if (Status open = OpenFile(path, true, "cannot open the " + kind.substr(kind.find(' ') + 1),
                                   "not " + kind + " file", read);
            !open.ok()) {
            return open;
        }
    }
    std::vector<DataTrackPlace> places(1);
    std::vector<std::optional<std::uint64_t>> addresses;
    if (container == Container::Nero) {
        if (Status parsed = ParseNeroImage(*read, places[0]); !parsed.ok()) return parsed;
        opened.files.push_back(std::move(read));
        if (Status open =
                OpenTrack(opened, *opened.files[0], places[0], "the Nero image", addresses);
            !open.ok()) {
            return open;
        }
        MakeDisc(opened, addresses);
        return Status::Ok();
    }
    if (read->Size() > name.limit) {
        return UnusableImage("not " + kind + " (larger than " + std::to_string(name.limit >> 10) +
                             " KiB)");
    }
    std::string text(read->Size(), '\0');
    if (Status r = read->ReadAt(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
        !r.ok()) {
        return UnusableImage(r.detail());
    }
    const std::string own_name = std::filesystem::path(path).filename().string();
    Status parsed;
    switch (container) {
        case Container::TocFile:
            parsed = ParseTocFile(text, places[0]);
            break;
        case Container::CloneCd:
            parsed = ParseCloneCd(text, own_name, places[0]);
            break;
        case Container::Alcohol:
            parsed = ParseAlcoholDescriptor(
                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, own_name,
                places[0]);
            break;
        default:
            parsed = ParseCueSheet(text, places);
            break;
    }
    if (!parsed.ok()) return parsed;

    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    // Each data file is opened once, for every track in it.
    std::vector<std::string> opened_names;
    for (const DataTrackPlace& place : places) {
        const std::string file_name = NameInFolder(folder, place.file);
        const std::string what = file_name + " " + name.named;
        std::size_t at =
            std::find(opened_names.begin(), opened_names.end(), file_name) - opened_names.begin();
        if (at == opened_names.size()) {
            if (!place.named.empty()) {
                opened.notes_.push_back("the " + kind.substr(kind.find(' ') + 1) + " names \"" +
                                        place.named + "\": read as " + file_name +
                                        " in its own folder");
            }
            const std::string data = folder + "/" + file_name;
            files.push_back(Watch(data, false));
            std::unique_ptr<FileImageSource> file;
            if (Status open = OpenFile(data, false, what, what + ": not a file", file);
                !open.ok()) {
                return open;
            }
            opened.files.push_back(std::move(file));
            opened_names.push_back(file_name);
        }
        Status open = OpenTrack(opened, *opened.files[at], place, what, addresses);
        // A track after the first that the file does not hold is passed over.
        if (!open.ok() && opened.tracks.empty()) return open;
    }
    MakeDisc(opened, addresses);
    return Status::Ok();
}

}  // namespace

bool IsCdImageName(const std::string& path) {
    for (const char* extension :
         {".iso", ".bin", ".img", ".cue", ".toc", ".ccd", ".nrg", ".mds", ".mdf"}) {
        if (EndsWith(path, extension)) return true;
    }
    return false;
}

bool Unchanged(const std::vector<WatchedFile>& files) {
    for (const WatchedFile& file : files) {
        const std::optional<FileIdentity> now = Watch(file.path, file.follow).identity;
        if (now.has_value() != file.identity.has_value()) return false;
        if (now && !now->Unchanged(*file.identity)) return false;
    }
    return true;
}

Status CdImageFile::Open(const std::string& path, std::vector<WatchedFile>& files,
                         std::unique_ptr<CdImageFile>& image) {
    image.reset();
    files = {Watch(path, true)};
    auto opened = std::make_unique<OpenedImage>();
    if (EndsWith(path, ".cue")) {
        Status open = OpenContainer(path, Container::CueSheet, nullptr, *opened, files);
        if (open.ok()) image = std::move(opened);
        return open;
    }
    std::unique_ptr<FileImageSource> file;
    if (Status open = OpenFile(path, true, "cannot open the CD image", "not a CD image file", file);
        !open.ok()) {
        return open;
    }
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(file->Size(), 4096));
    if (Status read = file->ReadAt(0, head); !read.ok()) return UnusableImage(read.detail());
    Container container = Container::None;
    if (Status kind = ContainerOf(path, head, file->Size(), *file, container); !kind.ok()) {
        return kind;
    }
    if (container != Container::None) {
        Status open = OpenContainer(path, container, std::move(file), *opened, files);
        if (open.ok()) image = std::move(opened);
        return open;
    }
    SectorFormat format = SectorFormat::Cooked;
    std::uint64_t start = 0;
    bool descriptor = false;
    if (Status read = DetectDataTrack(*file, format, start, descriptor); !read.ok()) {
        return UnusableImage(read.detail());
    }
    // A Nero image that lost its footer is no image of 2,048-byte sectors renamed: its tracks
    // are not known.
    const bool renamed_iso = descriptor && format == SectorFormat::Cooked && start == 0;
    if ((!descriptor && format == SectorFormat::Cooked) ||
        (EndsWith(path, ".nrg") && !renamed_iso)) {
        if (std::optional<std::string> what = WhatIsNoImage(path, *file)) {
            return UnusableImage(*std::move(what));
        }
    }
    opened->files.push_back(std::move(file));
    FileImageSource& whole = *opened->files[0];
    if (format == SectorFormat::Cooked && start == 0) {
        opened->image_ = &whole;
    } else {
        // A track of raw sectors is on the disc where their headers say.
        DataTrackPlace place;
        place.format = format;
        place.offset = start;
        std::vector<std::optional<std::uint64_t>> addresses;
        if (Status open = OpenTrack(*opened, whole, place, "the CD image", addresses); !open.ok()) {
            return open;
        }
        MakeDisc(*opened, addresses);
    }
    image = std::move(opened);
    return Status::Ok();
}

}  // namespace platform
