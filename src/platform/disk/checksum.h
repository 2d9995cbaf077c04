// The contents of a file as the journal of the BBS update records them, its length and CRC-32
// (the polynomial of zip and Ethernet, computed by ISA-L with the widest carry-less multiply
// that the processor has: about 45 GB/s with AVX-512, where libdeflate 1.14 gives 12, zlib 3.5
// and a byte-at-a-time table 0.6), and a file handle that learns them from the bytes that pass
// through it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/base/status.h"
#include "platform/disk/drive.h"

namespace platform {

// The CRC-32 of `bytes`, going on from `crc` (0 to start): the CRC of two pieces chained is
// that of the pieces joined.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The CRC-32 of two pieces joined, from the CRC of each and the length of the second.
std::uint32_t Crc32Joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

struct FileContents {
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    bool operator==(const FileContents&) const = default;
};

// A file handle that passes every call on to the one it owns and follows the file's contents
// from the bytes that pass: what is read, and what is written in order from the start, makes
// the length and CRC of the file's first bytes known. A file that was read to its end, or
// written from its start to its end, then need not be read again to know its contents.
class FollowedHandle : public FileHandle {
  public:
    explicit FollowedHandle(std::unique_ptr<FileHandle> inner) : inner_(std::move(inner)) {}

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override;
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // ReadAt, and `crc` the CRC-32 of the bytes read, taken from them as they pass.
    Status ReadWithCrc(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got,
                       std::uint32_t& crc);
    // WriteAt of bytes whose CRC-32 `crc` is known already (from ReadWithCrc and Crc32).
    Status WriteWithCrc(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                        std::uint32_t crc);
    Status Length(std::uint64_t& length) override { return inner_->Length(length); }
    Status Truncate(std::uint64_t length) override;
    Status Sync() override { return inner_->Sync(); }
    void StartWriteOut() override { inner_->StartWriteOut(); }
    Status Identify(FileIdentity& identity) override { return inner_->Identify(identity); }
    Status Rights(FileRights& rights) override { return inner_->Rights(rights); }
    Status TakeRights(const FileRights& rights, RightsKept& kept) override {
        return inner_->TakeRights(rights, kept);
    }
    // What is read through the second open does not pass here: it is not followed.
    Status OpenAgainForReading(std::unique_ptr<FileHandle>& reader) override {
        return inner_->OpenAgainForReading(reader);
    }

    // The length and CRC of the whole file now. Only the bytes that have not passed (or that
    // changed after they passed) are read from the host: none for a file read or written to
    // its end. Fails as a read does.
    Status Contents(FileContents& contents);

  private:
    std::unique_ptr<FileHandle> inner_;
    FileContents known_;  // of the file's first known_.length bytes
};

}  // namespace platform
