// Text, record and byte-stream files over a FileHandle. Each keeps at most one read window of
// 64 KiB and one run of unwritten bytes of at most 128 KiB (1.25 MiB while records are copied
// in blocks), so copying a file of hundreds of megabytes takes few host calls and little memory.
#include "platform/disk/files.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <optional>

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A line longer than this is returned in pieces of this length, so that a file without line
// ends (a binary file read by mistake) cannot fill the memory. It is the longest string of a
// DOS BASIC program.
constexpr std::size_t kMaxLineLength = 32767;
constexpr std::uint8_t kCtrlZ = TextReader::kCtrlZ;

// The number of bytes before the first CR, LF or Ctrl-Z in `bytes` (`size` when none is
// there), looked for 16 bytes at a time where the processor compares so many at once. It runs
// once for every line read, so it is made part of the routines that read them.
[[gnu::always_inline]] inline std::size_t LineLength(const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i ends = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, ctrl_z));
        if (const int found = _mm_movemask_epi8(ends); found != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
    }
#endif
    for (; i < size; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == kCtrlZ) return i;
    }
    return size;
}

Status NotOpen() { return Status::Error(BadFileNameOrNumber, "file not open"); }

bool Overlaps(std::uint64_t a, std::uint64_t a_size, std::uint64_t b, std::uint64_t b_size) {
    return a < b + b_size && b < a + a_size;
}

// A run of unwritten bytes that grows at its end is written, once it fills its buffer, up to
// the last multiple of kWriteAlignment in the file that it holds, and the rest stays buffered,
// so that the file is written in aligned blocks of 64 KiB or more. The host's page cache
// handles those in large pages: on ext4 a file written in blocks of 60 KiB takes about a third
// longer to write out than one written in aligned blocks of 64 KiB.
constexpr std::size_t kWriteAlignment = 64 * 1024;
constexpr std::size_t kWriteRunSize = 2 * kWriteAlignment;
// A run filled in place (by a copy of records) is written out once it holds 256 KiB: runs of
// 1 MiB measured slower (a 12 MiB FAREA.DAT, on ext4 and tmpfs alike), runs of 128 KiB no
// faster.
constexpr std::size_t kFilledRunSize = std::size_t{256} << 10;
// A text file's buffer holds a run and a text shorter than a run written after it.
static_assert(TextWriter::kRunSize == kWriteRunSize);
constexpr std::size_t kTextBufferSize = kWriteAlignment + kWriteRunSize;

// How much of a run of `size` bytes at file offset `offset` ends on a multiple of
// kWriteAlignment (all of it when none lies inside).
std::size_t AlignedPart(std::uint64_t offset, std::size_t size) {
    const auto tail = static_cast<std::size_t>((offset + size) % kWriteAlignment);
    return tail < size ? size - tail : size;
}

// Writes the first `part` bytes of the run `buffer` at `offset` and moves the run on past them.
// On a failure the run stays as it was, so that a retry writes it again to the same place.
template <typename Buffer>
Status WritePart(FileHandle& handle, std::uint64_t& offset, Buffer& buffer, std::size_t part) {
    Status status =
        handle.WriteAt(offset, {reinterpret_cast<const std::uint8_t*>(buffer.data()), part});
    if (!status.ok()) return status;
    offset += part;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(part));
    return status;
}

// Copies into `bytes` (file offset `offset`) what of it the window `window` at file offset
// `window_offset` holds.
void CopyOverlap(std::span<std::uint8_t> window, std::uint64_t window_offset,
                 std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const std::uint64_t start = std::max(window_offset, offset);
    const std::uint64_t end = std::min(window_offset + window.size(), offset + bytes.size());
    if (start >= end) return;
    std::memcpy(window.data() + (start - window_offset), bytes.data() + (start - offset),
                end - start);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TextReader

Status TextReader::Open(FileSystem& fs, std::string_view path) {
    Close();
    return fs.Open(path, OpenMode::ReadExisting, Sharing::DenyNone, handle_);
}

void TextReader::Close() {
    handle_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    position_ = 0;
    offset_ = 0;
    ended_ = false;
}

Status TextReader::Fill() {
    if (ended_ || position_ < buffer_.size()) return Status::Ok();
    buffer_.resize(kBufferSize);
    std::size_t got = 0;
    Status status = handle_->ReadAt(offset_, buffer_, got);
    position_ = 0;
    if (!status.ok()) {
        buffer_.clear();
        return status;
    }
    buffer_.resize(got);
    offset_ += got;
    if (got == 0) ended_ = true;
    return Status::Ok();
}

bool TextReader::AtEndOfBuffer() {
    if (handle_ == nullptr) return true;
    if (!Fill().ok()) return false;
    if (!ended_ && buffer_[position_] == kCtrlZ) ended_ = true;
    return ended_;
}

Status TextReader::ReadLine(std::string& line) {
    line.clear();
    if (handle_ == nullptr) return NotOpen();
    Status status = Fill();
    if (!status.ok()) return status;
    if (AtEnd()) return Status::Error(InputPastEndOfFile, "input past end of file");
    for (;;) {
        status = Fill();
        if (!status.ok() || ended_) return status;  // a last line without a line end counts
        const std::uint8_t* begin = buffer_.data() + position_;
        const std::size_t room = buffer_.size() - position_;
        const std::size_t length = LineLength(begin, room);
        // A line is one line whatever its length: its first kMaxLineLength bytes are kept.
        line.append(reinterpret_cast<const char*>(begin),
                    std::min(length, kMaxLineLength - line.size()));
        position_ += length;
        if (length == room) continue;
        const std::uint8_t end = buffer_[position_];
        if (end == kCtrlZ) {
            ended_ = true;
            return Status::Ok();
        }
        ++position_;
        if (end == '\r') {
            status = Fill();
            if (!status.ok()) return status;
            if (!ended_ && buffer_[position_] == '\n') ++position_;
        }
        return Status::Ok();
    }
}

Status TextReader::ReadLine(std::string_view& line) {
    line = {};
    if (handle_ != nullptr && !ended_ && position_ < buffer_.size()) {
        // A line whose end is buffered, and is no Ctrl-Z nor a CR whose LF may be yet to come,
        // is given where it lies.
        const std::uint8_t* begin = buffer_.data() + position_;
        const std::size_t room = buffer_.size() - position_;
        const std::size_t length = LineLength(begin, room);
        if (length + 1 < room && length <= kMaxLineLength && begin[length] != kCtrlZ) {
            line = std::string_view(reinterpret_cast<const char*>(begin), length);
            position_ += length + 1;
            if (begin[length] == '\r' && begin[length + 1] == '\n') ++position_;
            return Status::Ok();
        }
    }
    Status status = ReadLine(line_);
    line = line_;
    return status;
}

// ---------------------------------------------------------------------------------------------
// Replacement

std::string WorkNameOf(std::string_view path) {
    const std::size_t name = path.find_last_of(":\\") + 1;  // 0 when there is neither
    const std::size_t dot = path.find('.', name);
    return std::string(path.substr(0, dot)) + ".$$$";
}

Status Replacement::Create(FileSystem& fs, std::string_view path, Sharing sharing,
                           std::unique_ptr<FileHandle>& handle) {
    Discard();
    handle.reset();
    const std::string work = WorkNameOf(path);
    const FileSystem::Operation operation(&fs, work);
    // The work file must be new: a work file left by an interrupted run, or a name planted
    // there, is deleted, and the file created anew, by an open that creates it or fails.
    Status status = fs.Open(work, OpenMode::CreateNew, sharing, handle);
    if (status.code() == FileAlreadyExists) {
        status = fs.Delete(work);
        if (status.ok() || status.code() == FileNotFound) {
            status = fs.Open(work, OpenMode::CreateNew, sharing, handle);
        }
    }
    if (!status.ok()) return status;
    fs_ = &fs;
    path_ = path;
    work_ = work;
    return status;
}

Status Replacement::KeepRights(FileHandle& work) {
    if (fs_ == nullptr) return Status::Ok();
    std::optional<FileRights> replaced;
    Status status = fs_->Rights(path_, replaced);
    if (!status.ok() || !replaced) return status;
    RightsKept kept = RightsKept::None;
    if (status = work.TakeRights(*replaced, kept); !status.ok()) return status;
    if (kept == RightsKept::None) {
        return Status::Error(PathFileAccessError,
                             path_ + ": its owner " + UserName(replaced->owner) +
                                 " and its rights cannot be kept by this user");
    }
    return Status::Ok();
}

Status Replacement::PutInPlace() {
    if (fs_ == nullptr) return Status::Ok();
    Status status = fs_->Replace(work_, path_);
    if (status.ok()) fs_ = nullptr;
    return status;
}

void Replacement::Discard() {
    if (fs_ == nullptr) return;
    (void)fs_->Delete(work_);
    fs_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TextWriter

Status TextWriter::Open(FileSystem& fs, std::string_view path) {
    Discard();
    offset_ = 0;
    written_ = FileContents{};
    // Room for a run and the longest text that goes into the buffer from the start: a buffer
    // that grew would be copied each time.
    if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<char[]>(kTextBufferSize);
    scratch_ = false;
    return replacement_.Create(fs, path, Sharing::DenyWrite, handle_);
}

Status TextWriter::OpenScratch(FileSystem& fs, std::string_view path) {
    Status status = Open(fs, path);
    scratch_ = true;
    return status;
}

Status TextWriter::Room(std::size_t size, char*& room) {
    room = nullptr;
    if (handle_ == nullptr) return NotOpen();
    // The buffer is written out up to the last multiple of kWriteAlignment it reaches as soon
    // as it holds one: what stays (to be moved to its front) is then only the part of the last
    // text beyond it, less than kWriteAlignment, so that `size` more fit.
    if (buffered_ >= kWriteAlignment || buffered_ + size > kWriteRunSize) {
        if (Status status = WriteOut(AlignedPart(offset_, buffered_)); !status.ok()) return status;
    }
    room = buffer_.get() + buffered_;
    return Status::Ok();
}

Status TextWriter::Write(std::string_view text) {
    if (handle_ == nullptr) return NotOpen();
    if (text.size() >= kWriteRunSize) {
        if (Status status = FlushBuffer(); !status.ok()) return status;
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        Status status = handle_->WriteAt(offset_, bytes);
        if (status.ok()) {
            offset_ += text.size();
            Follow(bytes);
        }
        return status;
    }
    char* room = nullptr;
    if (Status status = Room(text.size(), room); !status.ok()) return status;
    std::memcpy(room, text.data(), text.size());
    Commit(text.size());
    return Status::Ok();
}

void TextWriter::Follow(std::span<const std::uint8_t> bytes) {
    // Bytes are taken once each, in file order, as they are written to the file.
    written_.crc = Crc32(written_.crc, bytes);
    written_.length += bytes.size();
}

Status TextWriter::WriteLine(std::string_view text) {
    // One write for the line and its end: a failed line is retried whole, never doubled.
    line_.assign(text);
    line_.append("\r\n");
    return Write(line_);
}

Status TextWriter::FlushBuffer() { return buffered_ == 0 ? Status::Ok() : WriteOut(buffered_); }

Status TextWriter::WriteOut(std::size_t part) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer_.get()),
                                              part);
    Status status = handle_->WriteAt(offset_, bytes);
    // Writes go to their own offsets, so what could not be written stays buffered and a retry
    // writes it again to the same place.
    if (!status.ok()) return status;
    offset_ += part;
    Follow(bytes);
    std::memmove(buffer_.get(), buffer_.get() + part, buffered_ - part);
    buffered_ -= part;
    return status;
}

Status TextWriter::Close() {
    // Keeping the rights and the renaming are one operation of the drive.
    const FileSystem::Operation operation = replacement_.Operation();
    if (handle_ != nullptr) {
        // A file whose last lines could not be written stays open, so that a retry of the
        // close writes them.
        Status status = FlushBuffer();
        if (status.ok()) status = replacement_.KeepRights(*handle_);
        if (!status.ok()) return status;
        if (!scratch_) handle_->StartWriteOut();
        handle_.reset();
        buffer_.reset();
    }
    return replacement_.PutInPlace();
}

void TextWriter::Discard() {
    handle_.reset();
    buffered_ = 0;
    replacement_.Discard();
}

TextWriter::~TextWriter() { Discard(); }

// ---------------------------------------------------------------------------------------------
// WriteBehindFile

WriteBehindFile::~WriteBehindFile() {
    if (handle_ != nullptr) (void)FlushWrites();
}

Status WriteBehindFile::Attach(Status opened_status, std::unique_ptr<FileHandle>& opened) {
    if (opened_status.ok()) handle_ = std::make_unique<FollowedHandle>(std::move(opened));
    return opened_status;
}

void WriteBehindFile::Detach() {
    run_crc_known_ = false;
    handle_.reset();
    write_buffer_.clear();
    write_offset_ = 0;
}

Status WriteBehindFile::WriteOutAndClose(bool start_write_out) {
    Status status = FlushWrites();
    if (!status.ok()) return status;  // stays open for a retry, as a text file does
    if (start_write_out) handle_->StartWriteOut();
    handle_.reset();
    write_buffer_.clear();
    write_buffer_.shrink_to_fit();
    return status;
}

Status WriteBehindFile::WriteRun(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    run_crc_known_ = false;
    const std::uint64_t run_end = RunEnd();
    if (!write_buffer_.empty() && offset >= write_offset_ && offset + bytes.size() <= run_end) {
        std::memcpy(write_buffer_.data() + (offset - write_offset_), bytes.data(), bytes.size());
        length_written_ = std::max(length_written_, offset + bytes.size());
        return Status::Ok();
    }
    if (!write_buffer_.empty() &&
        (offset != run_end || write_buffer_.size() + bytes.size() > kWriteRunSize)) {
        Status status = offset == run_end && bytes.size() < kWriteRunSize
                            ? WritePart(*handle_, write_offset_, write_buffer_,
                                        AlignedPart(write_offset_, write_buffer_.size()))
                            : FlushWrites();
        if (!status.ok()) return status;
    }
    if (bytes.size() >= kWriteRunSize) {
        Status status = handle_->WriteAt(offset, bytes);
        if (!status.ok()) return status;
        write_offset_ = offset + bytes.size();
    } else {
        if (write_buffer_.empty()) {
            write_buffer_.reserve(kWriteRunSize);
            write_offset_ = offset;
        }
        write_buffer_.insert(write_buffer_.end(), bytes.begin(), bytes.end());
    }
    length_written_ = std::max(length_written_, offset + bytes.size());
    return Status::Ok();
}

Status WriteBehindFile::StartKnownRun(std::uint64_t offset) {
    Status status;
    if (!write_buffer_.empty() && offset != RunEnd()) {
        status = FlushWrites();
    } else if (!write_buffer_.empty() && !run_crc_known_) {
        status = WritePart(*handle_, write_offset_, write_buffer_,
                           AlignedPart(write_offset_, write_buffer_.size()));
        if (status.ok()) run_crc_ = Crc32(0, write_buffer_);
        run_crc_known_ = status.ok();
    }
    if (status.ok() && write_buffer_.empty()) {
        write_offset_ = offset;
        run_crc_ = 0;
        run_crc_known_ = true;
    }
    return status;
}

Status WriteBehindFile::FillRun(std::uint64_t offset, std::size_t size, const Filler& fill) {
    if (!write_buffer_.empty() && offset >= write_offset_ && offset + size <= RunEnd()) {
        // Filled again after its write-out failed: in place, and the run's CRC is not known.
        run_crc_known_ = false;
        std::uint32_t crc = 0;
        return fill(0, std::span(write_buffer_).subspan(offset - write_offset_, size), crc);
    }
    Status status = StartKnownRun(offset);
    for (std::size_t done = 0; status.ok() && done < size;) {
        // The run is written out once it holds kFilledRunSize bytes, where it ends on a
        // multiple of kWriteAlignment.
        const std::uint64_t least =
            std::max<std::uint64_t>(write_offset_ + kFilledRunSize, RunEnd() + 1);
        const std::uint64_t full =
            (least + kWriteAlignment - 1) / kWriteAlignment * kWriteAlignment;
        const auto part =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, full - RunEnd()));
        const std::size_t start = write_buffer_.size();
        write_buffer_.resize(start + part);
        std::uint32_t crc = 0;
        status = fill(done, std::span(write_buffer_).subspan(start, part), crc);
        if (!status.ok()) {
            write_buffer_.resize(start);
            break;
        }
        run_crc_ = Crc32Joined(run_crc_, crc, part);
        length_written_ = std::max(length_written_, RunEnd());
        done += part;
        if (RunEnd() == full) {
            status = FlushWrites();  // the next run starts at `full`, empty: its CRC is 0
            if (status.ok()) run_crc_ = 0;
        }
    }
    return status;
}

Status WriteBehindFile::FlushWrites() {
    if (write_buffer_.empty()) return Status::Ok();
    Status status = run_crc_known_ ? handle_->WriteWithCrc(write_offset_, write_buffer_, run_crc_)
                                   : handle_->WriteAt(write_offset_, write_buffer_);
    if (!status.ok()) return status;
    write_offset_ += write_buffer_.size();
    write_buffer_.clear();
    return status;
}

Status WriteBehindFile::FlushOverlapping(std::uint64_t offset, std::size_t size) {
    if (write_buffer_.empty() || !Overlaps(offset, size, write_offset_, write_buffer_.size())) {
        return Status::Ok();
    }
    return FlushWrites();
}

void WriteBehindFile::CopyUnwritten(std::span<std::uint8_t> window,
                                    std::uint64_t window_offset) const {
    CopyOverlap(window, window_offset, write_buffer_, write_offset_);
}

Status WriteBehindFile::CutTo(std::uint64_t length) {
    Status status = FlushWrites();
    if (!status.ok()) return status;
    std::uint64_t file_length = 0;
    status = handle_->Length(file_length);
    if (!status.ok()) return status;
    // A file that has the length already is left alone: a host file system may take even a
    // truncation to the same length for the start of a rewrite and, on ext4, then writes the
    // whole new contents out synchronously when the file is closed.
    if (file_length != length) status = handle_->Truncate(length);
    if (status.ok()) length_written_ = length;
    return status;
}

Status WriteBehindFile::Sync() {
    if (handle_ == nullptr) return NotOpen();
    Status status = FlushWrites();
    if (!status.ok()) return status;
    return handle_->Sync();
}

Status WriteBehindFile::Contents(FileContents& contents) {
    if (handle_ == nullptr) return NotOpen();
    Status status = FlushWrites();
    if (!status.ok()) return status;
    return handle_->Contents(contents);
}

namespace {

// Reads the file open on `reader` from its start to its end, a block at a time, giving each
// block to `take` (nothing when it is empty); `read` is the length and CRC of the bytes read.
Status ReadThrough(FileHandle& reader, FileContents& read,
                   const std::function<Status(std::span<const std::uint8_t>)>& take) {
    read = FileContents{};
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    for (;;) {
        std::size_t got = 0;
        if (Status status = reader.ReadAt(read.length, block, got); !status.ok()) return status;
        if (got == 0) return Status::Ok();
        const std::span<const std::uint8_t> bytes = std::span(block).first(got);
        if (take) {
            if (Status status = take(bytes); !status.ok()) return status;
        }
        read.crc = Crc32(read.crc, bytes);
        read.length += got;
    }
}

}  // namespace

Status WriteBehindFile::CopyTo(FileSystem& fs, std::string_view path, FileContents& copied) {
    copied = FileContents{};
    if (handle_ == nullptr) return NotOpen();
    Status status = FlushWrites();
    if (!status.ok()) return status;
    // The copy is read through a second open of the file, from its start forwards. Read again
    // through this open, from the start after reading it to its end, a file system in user
    // space such as fusefat (FAT) serves a file smaller than a cluster wrong once the kernel
    // has dropped its cached pages (as any other open of the file makes it do): zero bytes of
    // the right length.
    std::unique_ptr<FileHandle> reader;
    if (status = handle_->OpenAgainForReading(reader); !status.ok()) return status;
    std::unique_ptr<FileHandle> copy;
    if (status = fs.Open(path, OpenMode::CreateNew, Sharing::DenyNone, copy); !status.ok()) {
        return status;
    }
    status = ReadThrough(*reader, copied, [&](std::span<const std::uint8_t> bytes) {
        return copy->WriteAt(copied.length, bytes);
    });
    if (!status.ok()) return status;
    return copy->Sync();
}

Status WriteBehindFile::ContentsNow(FileContents& contents) {
    contents = FileContents{};
    if (handle_ == nullptr) return NotOpen();
    Status status = FlushWrites();
    if (!status.ok()) return status;
    // Through a second open, as CopyTo reads, so that a file system in user space serves what
    // the file holds now.
    std::unique_ptr<FileHandle> reader;
    if (status = handle_->OpenAgainForReading(reader); !status.ok()) return status;
    return ReadThrough(*reader, contents, nullptr);
}

Status WriteBehindFile::Identify(FileIdentity& identity) {
    identity = FileIdentity{};
    if (handle_ == nullptr) return NotOpen();
    Status status = FlushWrites();
    if (!status.ok()) return status;
    return handle_->Identify(identity);
}

Status WriteBehindFile::Rights(FileRights& rights) {
    rights = FileRights{};
    if (handle_ == nullptr) return NotOpen();
    return handle_->Rights(rights);
}

Status WriteBehindFile::TakeRights(const FileRights& rights, RightsKept& kept) {
    kept = RightsKept::None;
    if (handle_ == nullptr) return NotOpen();
    Status status = FlushWrites();
    if (!status.ok()) return status;
    return handle_->TakeRights(rights, kept);
}

// ---------------------------------------------------------------------------------------------
// RecordFile

void RecordFile::Reset() {
    Detach();
    read_buffer_.clear();
    read_offset_ = 0;
}

Status RecordFile::Restart(std::uint32_t record_length) {
    if (replacement_.Pending()) {
        Discard();
    } else if (IsOpen()) {
        (void)Close();
    }
    Reset();  // even when the close failed: the file is opened anew
    record_length_ = record_length;
    ForgetLengthWritten();
    if (record_length == 0) return Status::Error(BadRecordNumber, "record length 0");
    return Status::Ok();
}

Status RecordFile::Open(FileSystem& fs, std::string_view path, std::uint32_t record_length,
                        Sharing sharing, OpenMode mode) {
    Status status = Restart(record_length);
    if (!status.ok()) return status;
    std::unique_ptr<FileHandle> opened;
    return Attach(fs.Open(path, mode, sharing, opened), opened);
}

Status RecordFile::Create(FileSystem& fs, std::string_view path, std::uint32_t record_length,
                          Sharing sharing) {
    Status status = Restart(record_length);
    if (!status.ok()) return status;
    std::unique_ptr<FileHandle> opened;
    return Attach(replacement_.Create(fs, path, sharing, opened), opened);
}

Status RecordFile::Read(std::uint32_t number, std::span<std::uint8_t> record) {
    if (!IsOpen()) return NotOpen();
    if (number == 0 || record.size() != record_length_) {
        return Status::Error(BadRecordNumber, "bad record number");
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(number - 1) * record_length_;
    // A record of a run not yet written is read from the file after the run reaches it.
    Status status = FlushOverlapping(offset, record.size());
    if (!status.ok()) return status;
    const bool in_window =
        offset >= read_offset_ && offset + record.size() <= read_offset_ + read_buffer_.size();
    if (!in_window) {
        if (record.size() >= kBufferSize) {
            std::size_t got = 0;
            status = Handle().ReadAt(offset, record, got);
            if (!status.ok()) return status;
            std::fill(record.begin() + static_cast<long>(got), record.end(), 0);
            return Status::Ok();
        }
        read_buffer_.resize(kBufferSize - kBufferSize % record_length_);
        std::size_t got = 0;
        status = Handle().ReadAt(offset, read_buffer_, got);
        if (!status.ok()) {
            read_buffer_.clear();
            return status;
        }
        // Beyond the end of the file the window holds zeros, as a read there gives.
        std::fill(read_buffer_.begin() + static_cast<long>(got), read_buffer_.end(), 0);
        if (got < record.size())
            read_buffer_.resize(record.size());
        else
            read_buffer_.resize(got);
        read_offset_ = offset;
        // Records written but not yet out on the host are as written in the window too.
        CopyUnwritten(read_buffer_, read_offset_);
    }
    std::memcpy(record.data(), read_buffer_.data() + (offset - read_offset_), record.size());
    return Status::Ok();
}

Status RecordFile::Write(std::uint32_t number, std::span<const std::uint8_t> record) {
    if (!IsOpen()) return NotOpen();
    if (number == 0 || record.size() != record_length_) {
        return Status::Error(BadRecordNumber, "bad record number");
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(number - 1) * record_length_;
    CopyOverlap(read_buffer_, read_offset_, record, offset);
    return WriteRun(offset, record);
}

Status RecordFile::CopyRecords(RecordFile& from, std::uint32_t first, std::uint32_t count,
                               std::uint32_t number) {
    if (!IsOpen() || !from.IsOpen()) return NotOpen();
    if (first == 0 || number == 0 || &from == this || from.record_length_ != record_length_) {
        return Status::Error(BadRecordNumber, "bad record number");
    }
    const std::uint64_t source = static_cast<std::uint64_t>(first - 1) * record_length_;
    const std::uint64_t target = static_cast<std::uint64_t>(number - 1) * record_length_;
    const std::size_t size = static_cast<std::size_t>(count) * record_length_;
    // Records of `from` not yet written out are read from its file after the run reaches it.
    Status status = from.FlushOverlapping(source, size);
    if (!status.ok()) return status;
    return FillRun(target, size,
                   [&](std::size_t at, std::span<std::uint8_t> bytes, std::uint32_t& crc) {
                       std::size_t got = 0;
                       Status read = from.Handle().ReadWithCrc(source + at, bytes, got, crc);
                       if (!read.ok()) return read;
                       // Beyond the end of `from` the records read as zeros, as Read gives them.
                       std::fill(bytes.begin() + static_cast<long>(got), bytes.end(), 0);
                       crc = Crc32(crc, bytes.subspan(got));
                       CopyOverlap(read_buffer_, read_offset_, bytes, target + at);
                       return Status::Ok();
                   });
}

Status RecordFile::Length(std::uint32_t& length) {
    length = 0;
    if (!IsOpen()) return NotOpen();
    std::uint64_t file_length = 0;
    Status status = Handle().Length(file_length);
    if (!status.ok()) return status;
    if (HasUnwritten()) file_length = std::max(file_length, RunEnd());
    length = static_cast<std::uint32_t>(std::min<std::uint64_t>(file_length, UINT32_MAX));
    return Status::Ok();
}

Status RecordFile::TruncateRecords(std::uint32_t count) {
    if (!IsOpen()) return NotOpen();
    read_buffer_.clear();
    return CutTo(static_cast<std::uint64_t>(count) * record_length_);
}

Status RecordFile::Close() {
    const FileSystem::Operation operation = replacement_.Operation();
    if (IsOpen()) {
        if (replacement_.Pending()) {
            Status status = FlushWrites();
            if (status.ok()) status = replacement_.KeepRights(Handle());
            if (!status.ok()) return status;
        }
        // A file written anew goes out to the disk while the program goes on.
        Status status = WriteOutAndClose(replacement_.Pending());
        if (!status.ok()) return status;
        read_buffer_.clear();
        read_buffer_.shrink_to_fit();
    }
    return replacement_.PutInPlace();
}

void RecordFile::Discard() {
    Reset();
    replacement_.Discard();
}

// A file of Create is given up; of any other, ~WriteBehindFile writes out what is buffered.
RecordFile::~RecordFile() {
    if (replacement_.Pending()) Discard();
}

// ---------------------------------------------------------------------------------------------
// StreamFile

Status StreamFile::Open(FileSystem& fs, std::string_view path, OpenMode mode, Sharing sharing) {
    if (IsOpen()) (void)Close();
    Detach();  // even when the close failed: the file is opened anew
    ForgetLengthWritten();
    read_buffer_.clear();
    read_position_ = 0;
    read_offset_ = 0;
    std::unique_ptr<FileHandle> opened;
    return Attach(fs.Open(path, mode, sharing, opened), opened);
}

Status StreamFile::Read(std::span<std::uint8_t> bytes) {
    if (!IsOpen()) return NotOpen();
    Status status = FlushOverlapping(read_offset_ + read_position_, bytes.size());
    if (!status.ok()) return status;
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (read_position_ < read_buffer_.size()) {
            const std::size_t n =
                std::min(read_buffer_.size() - read_position_, bytes.size() - done);
            std::memcpy(bytes.data() + done, read_buffer_.data() + read_position_, n);
            read_position_ += n;
            done += n;
            continue;
        }
        read_offset_ += read_buffer_.size();
        read_buffer_.clear();
        read_position_ = 0;
        const std::span<std::uint8_t> rest = bytes.subspan(done);
        std::size_t got = 0;
        if (rest.size() >= kBufferSize) {
            // A large block goes straight into the caller's memory.
            status = Handle().ReadAt(read_offset_, rest, got);
            if (!status.ok()) return status;
            std::fill(rest.begin() + static_cast<long>(got), rest.end(), 0);
            read_offset_ += rest.size();
            return Status::Ok();
        }
        read_buffer_.resize(kBufferSize);
        status = Handle().ReadAt(read_offset_, read_buffer_, got);
        if (!status.ok()) {
            read_buffer_.clear();
            return status;
        }
        read_buffer_.resize(got);
        CopyUnwritten(read_buffer_, read_offset_);
        if (got == 0) {
            // Past the end of the file: zeros, and the position moves on.
            std::fill(rest.begin(), rest.end(), 0);
            read_offset_ += rest.size();
            return Status::Ok();
        }
    }
    return Status::Ok();
}

Status StreamFile::Write(std::span<const std::uint8_t> bytes) {
    if (!IsOpen()) return NotOpen();
    // Keep what is buffered for reading equal to the file.
    CopyOverlap(read_buffer_, read_offset_, bytes, RunEnd());
    return WriteRun(RunEnd(), bytes);
}

Status StreamFile::Length(std::uint64_t& length) {
    length = 0;
    if (!IsOpen()) return NotOpen();
    Status status = Handle().Length(length);
    if (status.ok()) length = std::max(length, RunEnd());
    return status;
}

Status StreamFile::Close() {
    if (!IsOpen()) return Status::Ok();
    Status status = WriteOutAndClose(false);
    if (!status.ok()) return status;
    read_buffer_.clear();
    read_buffer_.shrink_to_fit();
    return status;
}

}  // namespace platform
