// Where the CD image readers get an image's bytes: a host file, a track of raw sectors in one,
// or memory (the fuzzers, tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/base/status.h"

namespace platform {

class ImageSource {
  public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly buffer.size() bytes at `offset`. 57 on a host read error, a short read or
    // damaged data. REQUIRES: offset + buffer.size() <= Size().
    virtual Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

// An image held in memory. The bytes must outlive the source.
class MemoryImageSource : public ImageSource {
  public:
    explicit MemoryImageSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// An image that cannot be used: the drive that shows it is not ready (71); `why` is what the
// operator is told.
Status UnusableImage(std::string why);

}  // namespace platform
