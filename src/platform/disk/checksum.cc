#include "platform/disk/checksum.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace platform {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // An empty span may hold a null pointer, which is never handed on.
    if (bytes.empty()) return crc;
    return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

std::uint32_t Crc32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
    // zlib's CRC-32 is the same one; joining takes some 30 steps whatever the length.
    return static_cast<std::uint32_t>(
        crc32_combine(first, second, static_cast<z_off_t>(second_length)));
}

Status FollowedHandle::ReadWithCrc(std::uint64_t offset, std::span<std::uint8_t> buffer,
                                   std::size_t& got, std::uint32_t& crc) {
    crc = 0;
    if (offset != known_.length) {
        Status status = ReadAt(offset, buffer, got);
        if (status.ok()) crc = Crc32(0, buffer.first(got));
        return status;
    }
    Status status = inner_->ReadAt(offset, buffer, got);
    if (!status.ok()) return status;
    crc = Crc32(0, buffer.first(got));
    known_.crc = Crc32Joined(known_.crc, crc, got);
    known_.length += got;
    return status;
}

Status FollowedHandle::WriteWithCrc(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                    std::uint32_t crc) {
    if (offset < known_.length) known_ = {};
    Status status = inner_->WriteAt(offset, bytes);
    if (status.ok() && offset == known_.length) {
        known_.crc = Crc32Joined(known_.crc, crc, bytes.size());
        known_.length += bytes.size();
    }
    return status;
}

Status FollowedHandle::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                              std::size_t& got) {
    Status status = inner_->ReadAt(offset, buffer, got);
    // Bytes that join on to the known ones, or overlap their end, carry the knowledge on;
    // bytes read again are those that passed before.
    if (status.ok() && offset <= known_.length && offset + got > known_.length) {
        const std::span<const std::uint8_t> fresh =
            std::span(buffer).subspan(known_.length - offset, offset + got - known_.length);
        known_.crc = Crc32(known_.crc, fresh);
        known_.length += fresh.size();
    }
    return status;
}

Status FollowedHandle::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // A write among the known bytes changes them, even one that fails part way.
    if (offset < known_.length) known_ = {};
    Status status = inner_->WriteAt(offset, bytes);
    if (status.ok() && offset == known_.length) {
        known_.crc = Crc32(known_.crc, bytes);
        known_.length += bytes.size();
    }
    return status;
}

Status FollowedHandle::Truncate(std::uint64_t length) {
    if (length < known_.length) known_ = {};
    return inner_->Truncate(length);
}

Status FollowedHandle::Contents(FileContents& contents) {
    std::uint64_t length = 0;
    Status status = inner_->Length(length);
    if (!status.ok()) return status;
    if (length < known_.length) known_ = {};  // cut by another program
    std::vector<std::uint8_t> block;
    while (known_.length < length) {
        block.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(length - known_.length, std::uint64_t{1} << 20)));
        std::size_t got = 0;
        status = ReadAt(known_.length, block, got);
        if (!status.ok()) return status;
        if (got == 0) break;  // cut while it was read
    }
    contents = known_;
    return Status::Ok();
}

}  // namespace platform
