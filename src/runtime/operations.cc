// The DOS services through the failure dispatch.
#include "runtime/operations.h"

#include "platform/machine/machine.h"
#include "runtime/dispatch.h"

namespace runtime {

using platform::Dos;

// Runs each operation as a lambda through Perform, which sets StatusCode on a failure and consults
// the armed handler. On Retry the whole lambda runs again, so it holds everything that a new try
// must redo. Results come back through the caller's references; false means that the failure was
// passed over and the routine goes on, while Restart, Leave and EndRun pass through these
// functions as an exception. CurrentDir calls the machine directly, without the dispatch.
bool SelectDriveOf(std::string_view path) {
    const std::string current = Dos().CurrentDirectory().substr(0, 2);
    // A colon counts only at index 1: "D:\X" gives "D:", while "AB:C" falls back to the current
    // drive.
    const std::string wanted = path.find(':') == 1 ? std::string(path.substr(0, 2)) : current;
    // Returns without Perform, so StatusCode keeps its value and a pending stop waits for the next
    // operation.
    if (wanted == current) return true;
    return Perform([&] { return Dos().SelectDrive(wanted[0]); });
}

bool ChangeDir(std::string_view path) {
    return Perform([&] { return Dos().ChangeDirectory(path); });
}

bool MakeDir(std::string_view path) {
    return Perform([&] { return Dos().MakeDirectory(path); });
}

bool Kill(std::string_view path) {
    return Perform([&] { return Dos().Delete(path); });
}

bool Rename(std::string_view from, std::string_view to) {
    return Perform([&] { return Dos().Rename(from, to); });
}

bool Replace(std::string_view from, std::string_view to) {
    return Perform([&] { return Dos().Replace(from, to); });
}

bool Link(std::string_view from, std::string_view to) {
    return Perform([&] { return Dos().Link(from, to); });
}

bool SyncDir(std::string_view path) {
    return Perform([&] { return Dos().SyncDirectory(path); });
}

std::string CurrentDir() { return Dos().CurrentDirectory(); }

bool OpenInput(std::string_view path, platform::TextReader& file) {
    return Perform([&] { return file.Open(Dos(), path); });
}

bool OpenOutput(std::string_view path, platform::TextWriter& file) {
    return Perform([&] { return file.Open(Dos(), path); });
}

bool OpenScratchOutput(std::string_view path, platform::TextWriter& file) {
    return Perform([&] { return file.OpenScratch(Dos(), path); });
}

bool OpenRecords(std::string_view path, std::uint32_t record_length, platform::Sharing sharing,
                 platform::RecordFile& file) {
    return Perform([&] { return file.Open(Dos(), path, record_length, sharing); });
}

bool CreateRecords(std::string_view path, std::uint32_t record_length, platform::Sharing sharing,
                   platform::RecordFile& file) {
    return Perform([&] { return file.Create(Dos(), path, record_length, sharing); });
}

namespace {

// Hands back a plain status instead of calling Perform, so that deletion stays part of the
// caller's single operation and its failure is dispatched once, there.
platform::Status DeleteIfThere(std::string_view path) {
    platform::FileIdentity identity;
    const platform::Status status = Dos().Identify(path, identity);
    // For a missing file the status returned is Ok, which lets the caller go on to create it; when
    // Identify itself fails, nothing is deleted.
    if (!status.ok() || identity.kind == platform::FileIdentity::Missing) return status;
    return Dos().Delete(path);
}

}  // namespace

bool CreateWorkRecords(std::string_view path, std::uint32_t record_length,
                       platform::Sharing sharing, platform::RecordFile& file) {
    // Deletion and creation form one operation: a Retry after a failed Open looks for the old file
    // again before creating. A failed deletion returns before Open is reached.
    return Perform([&] {
        const platform::Status status = DeleteIfThere(path);
        if (!status.ok()) return status;
        return file.Open(Dos(), path, record_length, sharing, platform::OpenMode::CreateNew);
    });
}

bool CreateWorkStream(std::string_view path, platform::Sharing sharing,
                      platform::StreamFile& file) {
    return Perform([&] {
        const platform::Status status = DeleteIfThere(path);
        if (!status.ok()) return status;
        return file.Open(Dos(), path, platform::OpenMode::CreateNew, sharing);
    });
}

bool ReadLine(platform::TextReader& file, std::string& line) {
    return Perform([&] { return file.ReadLine(line); });
}

bool WriteLine(platform::TextWriter& file, std::string_view line) {
    return Perform([&] { return file.WriteLine(line); });
}

bool ReadRecord(platform::RecordFile& file, std::uint32_t number, std::span<std::uint8_t> record) {
    return Perform([&] { return file.Read(number, record); });
}

bool WriteRecord(platform::RecordFile& file, std::uint32_t number,
                 std::span<const std::uint8_t> record) {
    return Perform([&] { return file.Write(number, record); });
}

bool CopyRecords(platform::RecordFile& from, std::uint32_t first, std::uint32_t count,
                 platform::RecordFile& to, std::uint32_t number) {
    // The destination is the receiver, so the arguments change order here. A Retry asks for all
    // `count` records again, from `first`.
    return Perform([&] { return to.CopyRecords(from, first, count, number); });
}

bool FileLength(platform::RecordFile& file, std::uint32_t& length) {
    return Perform([&] { return file.Length(length); });
}

bool DirExists(std::string_view path, bool& exists) {
    // Set before Perform, which can throw for a pending stop before the lambda has run at all.
    exists = false;
    return Perform([&] {
        platform::Status status = Dos().CheckDirectory(path);
        exists = status.ok();
        // A missing directory is an answer, not a failure: the result is true with `exists` false,
        // and no handler is asked. Callers must therefore read `exists`, not the returned value,
        // to learn whether the directory is there.
        if (status.code() == platform::PathNotFound) return platform::Status::Ok();
        return status;
    });
}

// Hands every failing status to the dispatch, unlike FirstMatch in file_search.cc, which passes on
// only DeviceUnavailable.
bool FindFirst(std::string_view pattern, std::string& name) {
    return Perform([&] { return Dos().FindFirst(pattern, name); });
}

// Takes no pattern because the search belongs to Dos(); a FileExists or CountFiles call in between
// starts another one there.
bool FindNext(std::string& name) {
    return Perform([&] { return Dos().FindNext(name); });
}

bool CloseRecords(platform::RecordFile& file) {
    return Perform([&] { return file.Close(); });
}

bool CloseOutput(platform::TextWriter& file) {
    return Perform([&] { return file.Close(); });
}

bool OpenStream(std::string_view path, platform::OpenMode mode, platform::Sharing sharing,
                platform::StreamFile& file) {
    return Perform([&] { return file.Open(Dos(), path, mode, sharing); });
}

bool ReadBlock(platform::StreamFile& file, std::span<std::uint8_t> bytes) {
    return Perform([&] { return file.Read(bytes); });
}

// The span is only a view, so the bytes must stay unchanged until the return: a Retry writes from
// the same memory.
bool WriteBlock(platform::StreamFile& file, std::span<const std::uint8_t> bytes) {
    return Perform([&] { return file.Write(bytes); });
}

bool StreamLength(platform::StreamFile& file, std::uint64_t& length) {
    return Perform([&] { return file.Length(length); });
}

bool CloseStream(platform::StreamFile& file) {
    return Perform([&] { return file.Close(); });
}

// Covers the file's bytes only; its name in the directory is made durable by SyncDir.
bool SyncStream(platform::StreamFile& file) {
    return Perform([&] { return file.Sync(); });
}

}  // namespace runtime
