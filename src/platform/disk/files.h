// The kinds of file the installer opens, as a DOS program sees them: text files read line by
// line or written with CR LF line ends, record files of fixed-length records numbered from 1,
// and byte-stream files read and written in sequential blocks. Each owns its handle and closes
// it when destroyed; Close() reports the failure of writing out what is buffered and then
// keeps the file open with what is buffered, so that a retry of the close writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/status.h"
#include "platform/disk/checksum.h"
#include "platform/disk/drive.h"
#include "platform/disk/file_system.h"

namespace platform {

// A text file opened for reading. Lines end at CR LF, CR or LF; a Ctrl-Z (1Ah) ends the file;
// a last line without a line end counts. Bytes pass unchanged.
class TextReader {
  public:
    // Opens an existing file: 53 when it is missing.
    Status Open(FileSystem& fs, std::string_view path);
    // Reads the next line without its line end, of a line longer than 32767 bytes its first
    // 32767 (the rest of it is passed over: it is one line all the same); 62 when no line is
    // left.
    Status ReadLine(std::string& line);
    // ReadLine without a copy where it can: `line` holds until the next read or the close.
    Status ReadLine(std::string_view& line);
    // True when no line is left (what EOF() tells a BASIC program). False on a read failure,
    // so that the next ReadLine reports it.
    bool AtEnd() {
        // A byte is buffered (the file is open) and it is no Ctrl-Z: a line is left. This is
        // asked before every line, so it is answered here without a call.
        if (position_ < buffer_.size() && !ended_ && buffer_[position_] != kCtrlZ) return false;
        return AtEndOfBuffer();
    }
    bool IsOpen() const { return handle_ != nullptr; }
    void Close();

    // The byte that ends a text file, whatever follows it.
    static constexpr std::uint8_t kCtrlZ = 0x1A;

  private:
    // AtEnd where no byte is buffered or the next is a Ctrl-Z.
    bool AtEndOfBuffer();
    // Makes sure a byte is buffered unless the file ends; Ok at the end of the file.
    Status Fill();

    std::unique_ptr<FileHandle> handle_;
    std::vector<std::uint8_t> buffer_;
    std::string line_;  // a line that ReadLine(std::string_view&) could not give in place
    std::size_t position_ = 0;
    std::uint64_t offset_ = 0;  // file offset of the byte after the buffer
    bool ended_ = false;        // end of file or Ctrl-Z met
};

// A file written anew in place of `path`. It is created under a work name beside `path` (the
// name with the extension $$$, a file left there deleted) and renamed over `path` once
// it is complete, so that no existing file, nor another name of one (a hard link), is ever
// written through, and `path` holds either its old contents or all of its new ones.
class Replacement {
  public:
    // Creates the work file of `path` and opens it with `sharing`.
    // REQUIRES: `path` names its drive and starts at the root (the current directories may
    // change before the file is put in place).
    Status Create(FileSystem& fs, std::string_view path, Sharing sharing,
                  std::unique_ptr<FileHandle>& handle);
    // Gives the work file, open as `work`, the rights of the file at `path` when one is there
    // (FileHandle::TakeRights); a work file that replaces nothing keeps what it was created
    // with. 75 when this user may not give it those rights: then `path` is not to be replaced.
    // REQUIRES: the work file is written to its end.
    Status KeepRights(FileHandle& work);
    // Renames the work file over `path`; on a failure it stays pending for a retry.
    // REQUIRES: the work file's handle is closed.
    Status PutInPlace();
    // Deletes the work file, if one is pending; a failure leaves it behind.
    void Discard();
    bool Pending() const { return fs_ != nullptr; }
    // The steps of putting the work file in place (KeepRights, PutInPlace) as one operation
    // of its drive, while the value lives; nothing when none is pending.
    FileSystem::Operation Operation() const { return FileSystem::Operation(fs_, work_); }

  private:
    FileSystem* fs_ = nullptr;
    std::string path_;
    std::string work_;
};

// The work name of `path` for a Replacement: its last component with the extension $$$
// (C:\NOPV17\QOR1.V17 gives C:\NOPV17\QOR1.$$$).
std::string WorkNameOf(std::string_view path);

// A text file written anew (a Replacement): `path` gets its lines when it is closed.
class TextWriter {
  public:
    // REQUIRES: `path` names its drive and starts at the root.
    Status Open(FileSystem& fs, std::string_view path);
    // Opens a file that the program deletes again soon: the close does not set its writing out
    // going (StartWriteOut), which would make deleting it wait for the disk.
    Status OpenScratch(FileSystem& fs, std::string_view path);
    // Writes `text` and CR LF.
    Status WriteLine(std::string_view text);
    Status Write(std::string_view text);
    // Room for `size` bytes at the end of what is written, to be filled in place and then
    // taken with Commit(size), so that a line made there is not copied once more. A failure
    // (of writing out what is buffered, to make the room) takes nothing: a line whose room
    // could not be had is retried whole, never doubled. The room holds until the next call.
    // REQUIRES: size < kRunSize.
    Status Room(std::size_t size, char*& room);
    // Takes the first `size` bytes of the room as written.
    // REQUIRES: the last call was a Room of at least `size` that succeeded.
    void Commit(std::size_t size) { buffered_ += size; }
    // A text of this length or longer is written straight to the file, not buffered.
    static constexpr std::size_t kRunSize = 128 * 1024;
    bool IsOpen() const { return handle_ != nullptr; }
    // Writes out what is buffered, closes, and puts the file in place. When the writing fails
    // the file stays open with what is buffered, for a retry; when the renaming fails a retry
    // renames it.
    Status Close();
    // Gives up the file: `path` keeps what it held.
    void Discard();
    // A writer that was not closed gives its file up.
    ~TextWriter();
    // The length and CRC-32 of what this open has written, taken from the bytes as they pass.
    const FileContents& Written() const { return written_; }

  private:
    Status FlushBuffer();
    // Writes the first `part` bytes of the buffer to the file and takes them out of it.
    Status WriteOut(std::size_t part);
    void Follow(std::span<const std::uint8_t> bytes);

    Replacement replacement_;
    std::unique_ptr<FileHandle> handle_;
    // What is not yet written to the file: the first buffered_ bytes.
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    std::string line_;  // a line and its end, written as one
    std::uint64_t offset_ = 0;
    FileContents written_;
    bool scratch_ = false;
};

// The allocator of a buffer of bytes that is filled right after it grows: the bytes it grows
// by are left as they are, not set to zero first.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// What record and stream files share: the file open through a handle that follows its
// contents, and one run of bytes written behind (not yet written to the file). Each asks the
// file only once the run is written out.
class WriteBehindFile {
  public:
    bool IsOpen() const { return handle_ != nullptr; }
    Status Sync();
    // The length and CRC of the file's contents, once what is buffered is written out: from
    // the bytes read and written through this file, and what of the file they leave out read
    // now (none for a file read or written to its end in order).
    Status Contents(FileContents& contents);
    // The identity of the open file (FileHandle::Identify), after writing out what is buffered.
    Status Identify(FileIdentity& identity);
    // The rights of the open file (FileHandle::Rights).
    Status Rights(FileRights& rights);
    // Gives the open file `rights` (FileHandle::TakeRights), after writing out what is
    // buffered. REQUIRES: nothing more is written to the file.
    Status TakeRights(const FileRights& rights, RightsKept& kept);
    // The length that this open has given the file: the length it last cut the file to (0 for
    // a file opened to be emptied), extended by its writes (those still buffered included); 0
    // when it has neither cut nor written the file. What another program does to the file
    // does not change it.
    std::uint64_t LengthWritten() const { return length_written_; }
    // Copies the file's contents, once what is buffered is written out, into the new file
    // `path` (58 when the name exists), flushed to the disk and closed; `copied` is the length
    // and CRC of the bytes copied. The bytes are read through a second open of this file
    // (FileHandle::OpenAgainForReading); 75 where the drive has none. A failure leaves what
    // was written of the copy.
    Status CopyTo(FileSystem& fs, std::string_view path, FileContents& copied);
    // The length and CRC of the file's contents as they stand now, once what is buffered is
    // written out, read whole through a second open of this file (FileHandle::
    // OpenAgainForReading), not taken from the bytes that passed this open as Contents does: a
    // write of another program since shows. 75 where the drive has no second open.
    Status ContentsNow(FileContents& contents);

  protected:
    WriteBehindFile() = default;
    // Writes out what is buffered, if the file is open, and closes it; a failure of the
    // writing is lost here (Close reports it).
    ~WriteBehindFile();

    // Takes the file `opened` when `opened_status` says it was opened.
    Status Attach(Status opened_status, std::unique_ptr<FileHandle>& opened);
    // Closes the file without writing out what is buffered, which is dropped.
    void Detach();
    // A new open has given the file no length yet.
    void ForgetLengthWritten() { length_written_ = 0; }
    // Writes out what is buffered and closes, starting the host's write-out of the file first
    // when `start_write_out`. On a failure the file stays open with what is buffered.
    // REQUIRES: the file is open.
    Status WriteOutAndClose(bool start_write_out);

    // Writes `bytes` at file offset `offset`: into the run, or, where they do not continue
    // it, after writing it out (its aligned part alone, when the run has filled and they
    // continue it). REQUIRES: the file is open.
    Status WriteRun(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Writes `size` bytes at file offset `offset` as WriteRun does, put in place in the run by
    // `fill` rather than copied there, which gives their CRC-32 too: a run made of such bytes
    // alone is written out with its CRC known, not taken again. Where `fill` fails the run
    // stays as it was (the bytes it was to fill undefined where the run held them already: a
    // retry fills them again).
    // `fill` puts the bytes from `at` on of the `size` into `bytes`; the run is filled in parts
    // that end where it is written out, on a multiple of 64 KiB.
    using Filler =
        std::function<Status(std::size_t at, std::span<std::uint8_t> bytes, std::uint32_t& crc)>;
    Status FillRun(std::uint64_t offset, std::size_t size, const Filler& fill);
    Status FlushWrites();
    // Writes out the run if it holds any of the `size` bytes at `offset`, so that they are
    // read from the file.
    Status FlushOverlapping(std::uint64_t offset, std::size_t size);
    // Copies into `window` (file offset `window_offset`) what of it the run holds.
    void CopyUnwritten(std::span<std::uint8_t> window, std::uint64_t window_offset) const;
    // Cuts the file to `length` bytes after writing out the run.
    Status CutTo(std::uint64_t length);

    FollowedHandle& Handle() { return *handle_; }
    bool HasUnwritten() const { return !write_buffer_.empty(); }
    // The file offset after the run: where the last write ended (0 before the first).
    std::uint64_t RunEnd() const { return write_offset_ + write_buffer_.size(); }

  private:
    // Makes the run ready to take bytes at file offset `offset` at its end, with its CRC known:
    // a run that they do not continue is written out, and one whose CRC is not known is written
    // out as far as it ends on a multiple of kWriteAlignment, the CRC of the rest taken.
    Status StartKnownRun(std::uint64_t offset);

    std::unique_ptr<FollowedHandle> handle_;
    std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> write_buffer_;
    std::uint64_t write_offset_ = 0;  // file offset where write_buffer_ goes
    // The CRC-32 of write_buffer_ where run_crc_known_: the run was made by FillRun alone.
    std::uint32_t run_crc_ = 0;
    bool run_crc_known_ = false;
    std::uint64_t length_written_ = 0;
};

// A file of fixed-length records numbered from 1 (32-bit numbers), opened for reading and
// writing with a sharing mode; a missing file is created empty. Reading a record beyond the end
// gives zero bytes where the file has none.
class RecordFile : public WriteBehindFile {
  public:
    // `mode` CreateNew: the file must be new (58 when the name exists).
    Status Open(FileSystem& fs, std::string_view path, std::uint32_t record_length, Sharing sharing,
                OpenMode mode = OpenMode::ReadWriteCreate);
    // Opens a new, empty file that takes the place of `path` when it is closed (a
    // Replacement); a file created so and not closed is given up when it is opened anew or
    // destroyed. REQUIRES: `path` names its drive and starts at the root.
    Status Create(FileSystem& fs, std::string_view path, std::uint32_t record_length,
                  Sharing sharing);
    // REQUIRES: record.size() == the record length; number >= 1.
    Status Read(std::uint32_t number, std::span<std::uint8_t> record);
    Status Write(std::uint32_t number, std::span<const std::uint8_t> record);
    // Copies `count` records of `from`, from record `first` on, into this file from record
    // `number` on: the file's bytes as Read and Write of each record would leave them, in one
    // read of `from` into this file's run. REQUIRES: `from` is another file, open with the
    // same record length; first, number >= 1.
    Status CopyRecords(RecordFile& from, std::uint32_t first, std::uint32_t count,
                       std::uint32_t number);
    // The length of the file in bytes (what LOF() tells).
    Status Length(std::uint32_t& length);
    // Cuts the file to `count` records.
    Status TruncateRecords(std::uint32_t count);
    // Writes out what is buffered and closes; a file opened by Create is put in place.
    Status Close();
    // Closes without writing out what is buffered; a file opened by Create is given up.
    void Discard();
    ~RecordFile();

  private:
    // Back to a closed file, the buffers empty.
    void Reset();
    // Closes what is open (a file of Create is given up) before an open with `record_length`;
    // 63 for a record length of 0.
    Status Restart(std::uint32_t record_length);

    Replacement replacement_;
    std::uint32_t record_length_ = 0;
    // Read-ahead: a window of the file.
    std::vector<std::uint8_t> read_buffer_;
    std::uint64_t read_offset_ = 0;
};

// A file of bytes read and written sequentially, each on its own position (as a BASIC
// BINARY file read with GET and written with PUT without positions).
class StreamFile : public WriteBehindFile {
  public:
    Status Open(FileSystem& fs, std::string_view path, OpenMode mode, Sharing sharing);
    // Reads exactly bytes.size() bytes; bytes past the end of the file read as zero.
    Status Read(std::span<std::uint8_t> bytes);
    Status Write(std::span<const std::uint8_t> bytes);
    Status Length(std::uint64_t& length);
    Status Close();

  private:
    std::vector<std::uint8_t> read_buffer_;
    std::size_t read_position_ = 0;
    std::uint64_t read_offset_ = 0;  // file offset of read_buffer_[0]
};

}  // namespace platform
