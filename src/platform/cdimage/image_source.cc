// The image held in memory.
#include "platform/cdimage/image_source.h"

#include <algorithm>
#include <utility>

namespace platform {

Status MemoryImageSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Testing the offset first keeps the subtraction from wrapping, as a sum might: with 10 bytes,
    // offset 8 leaves 2, so reading 3 fails and buffer stays untouched.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
        return Status::Error(DeviceIoError, "read past the end of the image");
    }
    std::copy_n(bytes_.begin() + offset, buffer.size(), buffer.begin());
    return Status::Ok();
}

Status UnusableImage(std::string why) { return Status::Error(DiskNotReady, std::move(why)); }

}  // namespace platform
