// A CD-ROM drive that is an ISO 9660 image file, read without mounting. DOS sees the names of
// the image as a CD-ROM driver shows them: ISO 9660 names without their version and trailing
// dot, and Rock Ridge or Joliet long names under 8.3 aliases. Directory searches list entries in
// the image's order, hidden entries left out. Every write, create, delete, rename and
// make-directory fails with 75.
//
// The drive is not ready (71) while the image cannot be opened or is not a usable ISO 9660
// image; when the file at the path is replaced, the drive reads the new one, as a drive does
// after a disk change. A damaged structure inside a readable image (an extent outside it, a
// broken directory record) fails with 57.
#pragma once

#include <memory>
#include <string>

#include "platform/drive.h"

namespace platform {

// Always returns a drive. When the image at `image_path` cannot be used now, `problem` says
// why (for the operator; it names the path) and the drive answers 71; otherwise `problem` is
// left empty.
std::unique_ptr<Drive> MakeIsoImageDrive(const std::string& image_path, std::string& problem);

}  // namespace platform
