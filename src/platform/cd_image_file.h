// The host files of a CD image as the image drive opens them: an ISO 9660 image of 2,048-byte
// sectors (.iso), a track of raw 2,352-byte sectors (.bin, told by the sync pattern at its
// start), or a cue sheet (a name ending in .cue, any case) and the file that it names in its
// own folder. Each file is watched by its identity, so that the drive notices a disk change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/image_source.h"

namespace platform {

// A host file that an image is made of, as it was when the image was opened.
struct WatchedFile {
    std::string path;
    bool follow = true;                    // a symbolic link there stands for its target
    std::optional<FileIdentity> identity;  // none: missing
};

// True for a name that ends in .iso, .bin, .img or .cue (any case).
bool IsCdImageName(const std::string& path);

// True while every file is still what it was.
bool Unchanged(const std::vector<WatchedFile>& files);

class CdImageFile {
  public:
    virtual ~CdImageFile() = default;

    // Opens the image at `path`. Returns nullptr with `problem` set (for the operator; it does
    // not repeat `path`) when a file cannot be opened or the cue sheet cannot be used. `files`
    // is set, either way, to the files looked at.
    static std::unique_ptr<CdImageFile> Open(const std::string& path,
                                             std::vector<WatchedFile>& files, std::string& problem);

    // The image as 2,048-byte sectors.
    virtual ImageSource& image() = 0;
};

}  // namespace platform
