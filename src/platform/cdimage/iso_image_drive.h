// A CD-ROM drive that is a CD image file, read without mounting: an ISO 9660 image, a track of
// raw sectors, or a container (cue sheet, table of contents, CloneCD, Alcohol or Nero image) and
// the data track it gives (see cd_image_file.h). DOS sees the names of
// the image as a CD-ROM driver shows them: ISO 9660 names without their version and trailing
// dot, and Rock Ridge or Joliet long names under 8.3 aliases. Directory searches list entries in
// the image's order, hidden entries left out. Every write, create, delete, rename and
// make-directory fails with 75.
//
// The drive is not ready (71) while the image cannot be opened or is not a usable ISO 9660
// image; when a file of the image is replaced, the drive reads the new one, as a drive does
// after a disk change. Damage inside a readable image (an extent outside it, a broken
// directory record, a raw sector without data or failing its EDC, a zisofs block that does not
// uncompress) fails the file or directory it is in with 72, a damaged medium, which no retry
// mends; a host file that cannot be read fails with 57.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/disk/drive.h"

namespace platform {

// Always returns a drive. When the image at `image_path` cannot be used now, `problem` says
// why (for the operator; it names the path) and the drive answers 71; otherwise `problem` is
// left empty. `notes`, when given, receives what the operator should know of how the image is
// read (CdImageFile::notes(), each naming the path).
std::unique_ptr<Drive> MakeIsoImageDrive(const std::string& image_path, std::string& problem,
                                         std::vector<std::string>* notes = nullptr);

}  // namespace platform
