// The host files of a CD image as the image drive opens them, each kind told by its content:
// an ISO 9660 image of 2,048-byte sectors (.iso), a track of raw 2,352-byte sectors (.bin, .img,
// .mdf; also with 96 bytes of subchannel after each, 2,448 bytes) or of 2,336-byte mode 2
// sectors, a Nero image (.nrg), or a container and the data file that it names in its own
// folder: a cue sheet (a name ending in .cue, any case, is always read as one), a cdrdao table
// of contents (.toc), a CloneCD control file (.ccd, with its .img) or an Alcohol media
// descriptor (.mds, with its .mdf). Each file is watched by its identity, so that the drive
// notices a disk change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cdimage/image_source.h"
#include "platform/disk/drive.h"

namespace platform {

// A host file that an image is made of, as it was when the image was opened.
struct WatchedFile {
    std::string path;
    bool follow = true;                    // a symbolic link there stands for its target
    std::optional<FileIdentity> identity;  // none: missing
};

// True for a name that ends in .iso, .bin, .img, .cue, .toc, .ccd, .nrg, .mds or .mdf (any case).
bool IsCdImageName(const std::string& path);

// True while every file is still what it was.
bool Unchanged(const std::vector<WatchedFile>& files);

class CdImageFile {
  public:
    virtual ~CdImageFile() = default;

    // Opens the image at `path` as `image`. An unusable image (71; the detail is for the
    // operator and does not repeat `path`) when a file cannot be opened, a container cannot be
    // used, or the file is an image of a kind that cannot be read (the detail says which, and
    // what to give instead); `image` is then null. `files` is set, either way, to the files
    // looked at.
    static Status Open(const std::string& path, std::vector<WatchedFile>& files,
                       std::unique_ptr<CdImageFile>& image);

    // The image as 2,048-byte sectors: the disc, each data track at its address (cd_disc.h), or
    // the one data track as it is when it begins the disc.
    virtual ImageSource& image() = 0;
    // The sector of image() at which the volume to read begins: the first data track of the
    // disc's last session that holds one (cue sheets tell the sessions).
    virtual std::uint64_t volume_sector() const = 0;

    // What the operator should know of how the image was read, one sentence each (a container
    // that names its data file by a path of another machine); empty mostly.
    virtual const std::vector<std::string>& notes() const = 0;
};

}  // namespace platform
