// The drive table, DOS path resolution and the DOS services on top of the drives.
#include "platform/disk/file_system.h"

#include <algorithm>
#include <cassert>

#include "platform/disk/dos_names.h"

namespace platform {

namespace {

// Carries out the DOS file services on the mapped drives. A service hands its path to Resolve,
// which picks the drive, builds the component list from that drive's current directory and starts
// an operation on the drive; the service then calls the drive, and the operation ends when the
// Resolved goes out of scope. Failures that name a path on the drive mostly pass through OnDrive,
// which adds the drive letter, and open files are wrapped so that theirs do too. The slots hold
// one drive and one current directory for each letter. A search keeps its matches in the file
// system itself, so FindFirst must come before FindNext, and a new search replaces the one before.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// Index of a drive letter in the slot table, 0 for A to 25 for Z in either case. Anything else
// gives -1, which must be tested before the table is indexed.
int SlotOf(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

// One part of a name as an FCB holds it: `width` characters, "*" filling the rest with "?",
// blanks after the end.
std::string FcbPart(std::string_view part, std::size_t width) {
    std::string result;
    for (char c : part) {
        if (result.size() == width) break;
        if (c == '*') {
            result.resize(width, '?');
            break;
        }
        result.push_back(c);
    }
    result.resize(width, ' ');
    return result;
}

// The result has 11 characters whatever the name, 8 of the name and 3 of the extension: "A.TXT"
// gives "A", seven blanks and "TXT". A pattern without a dot asks for a blank extension, so "*"
// finds only names without one, while "*.*" becomes eleven question marks.
std::string Fcb(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return FcbPart(name, 8) + FcbPart("", 3);
    return FcbPart(name.substr(0, dot), 8) + FcbPart(name.substr(dot + 1), 3);
}

// Matches a DOS name against a pattern in the form of an FCB (Fcb).
bool MatchesFcb(std::string_view name, const std::string& fcb_pattern) {
    const std::string fcb_name = Fcb(name);
    for (std::size_t i = 0; i < fcb_name.size(); ++i) {
        if (fcb_pattern[i] != '?' && fcb_pattern[i] != fcb_name[i]) return false;
    }
    return true;
}

// A drive names what failed by its path on the drive ("\\BBS\\MWORK: not found", or two paths:
// "\\A cannot be linked as \\B: ..."); the drive's letter is put in front of each path of
// the text before its first ": ", so that the detail names the files as the program does.
// (A DOS path holds no blank and no colon: a backslash after a blank begins a path.)
Status OnDrive(char letter, Status status) {
    // A text that has its letter already begins with that letter and not with a backslash, so
    // passing a status through here twice adds nothing the second time.
    if (status.ok() || !status.detail().starts_with('\\')) return status;
    const std::string& detail = status.detail();
    // Without a ": " the find gives npos, and the minimum then makes the whole text count as
    // names.
    const std::size_t names_end = std::min(detail.find(": "), detail.size());
    std::string lettered;
    for (std::size_t i = 0; i < detail.size(); ++i) {
        // Only a backslash that begins a path gets the letter: on drive C, "\A cannot be linked as
        // \B: x" becomes "C:\A cannot be linked as C:\B: x", while the second backslash of
        // "\BBS\MWORK" follows a letter and stays as it is.
        if (detail[i] == '\\' && i < names_end && (i == 0 || detail[i - 1] == ' ')) {
            lettered += letter;
            lettered += ':';
        }
        lettered += detail[i];
    }
    return Status::Error(status.code(), std::move(lettered));
}

// An open file of a drive whose failures name the file with its drive letter.
class LetteredHandle : public FileHandle {
  public:
    LetteredHandle(char letter, std::unique_ptr<FileHandle> file)
        : letter_(letter), file_(std::move(file)) {}
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
        return OnDrive(letter_, file_->ReadAt(offset, buffer, got));
    }
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return OnDrive(letter_, file_->WriteAt(offset, bytes));
    }
    Status Length(std::uint64_t& length) override {
        return OnDrive(letter_, file_->Length(length));
    }
    Status Truncate(std::uint64_t length) override {
        return OnDrive(letter_, file_->Truncate(length));
    }
    Status Sync() override { return OnDrive(letter_, file_->Sync()); }
    void StartWriteOut() override { file_->StartWriteOut(); }
    Status Identify(FileIdentity& identity) override {
        return OnDrive(letter_, file_->Identify(identity));
    }
    Status Rights(FileRights& rights) override { return OnDrive(letter_, file_->Rights(rights)); }
    Status TakeRights(const FileRights& rights, RightsKept& kept) override {
        return OnDrive(letter_, file_->TakeRights(rights, kept));
    }
    Status OpenAgainForReading(std::unique_ptr<FileHandle>& reader) override {
        std::unique_ptr<FileHandle> file;
        Status status = OnDrive(letter_, file_->OpenAgainForReading(file));
        // The second handle is wrapped as well, so that its own failures name the file with the
        // letter too.
        if (status.ok()) reader = std::make_unique<LetteredHandle>(letter_, std::move(file));
        return status;
    }

  private:
    char letter_;
    std::unique_ptr<FileHandle> file_;
};

}  // namespace

FileSystem::FileSystem() = default;
FileSystem::~FileSystem() = default;

FileSystem::DriveScope::~DriveScope() {
    // Runs on every way out of a service, early returns included, and also when the start failed:
    // a drive expects one EndOperation for every BeginOperation, whatever that returned.
    if (drive_ != nullptr) drive_->EndOperation();
}

Status FileSystem::DriveScope::Begin(Drive* drive) {
    // A scope that is used again first ends the operation it holds, which keeps starts and ends in
    // pairs.
    if (drive_ != nullptr) drive_->EndOperation();
    // Stored before the start is tried, so that the destructor ends the operation even when
    // BeginOperation fails.
    drive_ = drive;
    return drive->BeginOperation();
}

// Holds one operation open on the drive that `path` names, or on the current drive when it names
// none, over several service calls. The operations those services start lie inside this one, so
// the drive may rely on its first check of the medium. A null file system, a colon after something
// other than a letter, or a letter without a drive starts nothing.
FileSystem::Operation::Operation(FileSystem* fs, std::string_view path) {
    if (fs == nullptr) return;
    char letter = fs->current_;
    if (path.size() >= 2 && path[1] == ':') {
        if (SlotOf(path[0]) < 0) return;
        letter = static_cast<char>('A' + SlotOf(path[0]));
    }
    drive_ = fs->slots_[letter - 'A'].drive.get();
    // What the start finds, each service finds again and reports.
    if (drive_ != nullptr) (void)drive_->BeginOperation();
}

FileSystem::Operation::~Operation() {
    if (drive_ != nullptr) drive_->EndOperation();
}

// Takes ownership of `drive` and puts its current directory at the root. The letter must be valid
// and its slot still empty.
void FileSystem::Map(char letter, std::unique_ptr<Drive> drive) {
    const int slot = SlotOf(letter);
    assert(slot >= 0 && slots_[slot].drive == nullptr);
    slots_[slot].drive = std::move(drive);
    slots_[slot].current.clear();
}

Drive* FileSystem::DriveOf(char letter) const {
    const int slot = SlotOf(letter);
    return slot < 0 ? nullptr : slots_[slot].drive.get();
}

bool FileSystem::NextMedium(char letter) {
    const int slot = SlotOf(letter);
    // NextMedium comes last in the test because it changes the medium: it is reached only for a
    // letter that has a drive.
    if (slot < 0 || slots_[slot].drive == nullptr || !slots_[slot].drive->NextMedium()) {
        return false;
    }
    // The old current directory need not exist on the new medium, so the drive goes back to its
    // root.
    slots_[slot].current.clear();
    return true;
}

std::string FileSystem::CurrentDirectory() const {
    // The root keeps its backslash and deeper directories end without one: "C:\" and
    // "C:\BBS\MWORK".
    std::string text = std::string(1, current_) + ":\\";
    const DrivePath& current = slots_[current_ - 'A'].current;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (i > 0) text += "\\";
        text += current[i];
    }
    return text;
}

char FileSystem::CurrentDrive() const { return current_; }

Status FileSystem::SelectDrive(char letter) {
    const int slot = SlotOf(letter);
    if (slot < 0) {
        return Status::Error(IllegalFunctionCall, std::string("no drive letter: ") + letter);
    }
    if (slots_[slot].drive == nullptr) {
        return Status::Error(DeviceUnavailable, std::string(1, 'A' + slot) + ": no such drive");
    }
    // Kept in upper case, because the slot of the current drive is found by subtracting 'A'. The
    // medium is not checked here; the next service that resolves a path on the drive does that.
    current_ = static_cast<char>('A' + slot);
    return Status::Ok();
}

// Works on the text of the path alone and does not look whether the components exist; that is left
// to the drive call that follows. With C:\BBS current, "..\tools\longfilename.text" gives the
// components TOOLS and LONGFILE.TEX.
Status FileSystem::Resolve(std::string_view path, Resolved& resolved) const {
    char letter = current_;
    if (path.size() >= 2 && path[1] == ':') {
        if (SlotOf(path[0]) < 0) {
            return Status::Error(IllegalFunctionCall, std::string("no drive letter: ") + path[0]);
        }
        letter = static_cast<char>('A' + SlotOf(path[0]));
        path.remove_prefix(2);
    }
    const Slot& slot = slots_[letter - 'A'];
    if (slot.drive == nullptr) {
        return Status::Error(DeviceUnavailable, std::string(1, letter) + ": no such drive");
    }
    resolved.letter = letter;
    resolved.drive = slot.drive.get();
    resolved.path.clear();
    // Each drive has its own current directory, so "D:NIGHT" starts from that of D even while C is
    // the current drive. A bare "D:" names that directory itself.
    if (path.empty() || !IsSeparator(path[0])) resolved.path = slot.current;
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::string_view component = path.substr(0, end);
        // Skips the separator along with the component; the last component may have none after it.
        path.remove_prefix(end < path.size() ? end + 1 : end);
        // Doubled and trailing separators give empty components, so "\BBS\\MWORK\" leads to the
        // same place as "\BBS\MWORK".
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // ".." at the root stays at the root.
            if (!resolved.path.empty()) resolved.path.pop_back();
            continue;
        }
        resolved.path.push_back(DosComponent(component));
    }
    // The operation lasts as long as `resolved`, so the caller must keep that alive through its
    // drive call. A medium that is gone is reported from here, before the service does anything.
    return OnDrive(letter, resolved.operation.Begin(resolved.drive));
}

Status FileSystem::ChangeDirectory(std::string_view path) {
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (status.ok())
        status = OnDrive(resolved.letter, resolved.drive->CheckDirectory(resolved.path));
    // Stored only once the directory is known to exist, so a failure leaves the old one in place.
    // The current drive stays the same: changing to "D:\X" while on C only moves the position on
    // D.
    if (status.ok()) slots_[resolved.letter - 'A'].current = resolved.path;
    return status;
}

Status FileSystem::MakeDirectory(std::string_view path) {
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return OnDrive(resolved.letter, resolved.drive->MakeDirectory(resolved.path));
}

Status FileSystem::CheckDirectory(std::string_view path) {
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return OnDrive(resolved.letter, resolved.drive->CheckDirectory(resolved.path));
}

Status FileSystem::Delete(std::string_view path) {
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    // An empty component list is the root of the drive, which has no name to delete.
    if (resolved.path.empty()) {
        return Status::Error(PathFileAccessError, std::string(path) + ": is a directory");
    }
    return OnDrive(resolved.letter, resolved.drive->RemoveFile(resolved.path));
}

Status FileSystem::RemoveDirectory(std::string_view path) {
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    if (resolved.path.empty()) {
        return Status::Error(PathFileAccessError, std::string(path) + ": the root of the drive");
    }
    // DOS refuses to remove the current directory of a drive, or one that holds it.
    const DrivePath& current = slots_[resolved.letter - 'A'].current;
    // Compares the path with the beginning of the current directory: with \BBS\MWORK current, both
    // \BBS and \BBS\MWORK are refused, but \BBS\MWORK\SUB is not. The size test must come first,
    // since std::equal reads as many components of the current directory as the path has.
    if (current.size() >= resolved.path.size() &&
        std::equal(resolved.path.begin(), resolved.path.end(), current.begin())) {
        return Status::Error(PathFileAccessError, std::string(path) + ": a current directory");
    }
    return OnDrive(resolved.letter, resolved.drive->RemoveDirectory(resolved.path));
}

// Resolves both names and calls the given member of Drive on the drive they share; the call is
// virtual, so the drive's own override runs. Both names start an operation on that drive, one
// inside the other, and both end on return.
Status FileSystem::OnSameDrive(std::string_view from, std::string_view to,
                               Status (Drive::*operation)(const DrivePath&,
                                                          const DrivePath&)) const {
    Resolved source;
    Resolved target;
    Status status = Resolve(from, source);
    if (status.ok()) status = Resolve(to, target);
    if (!status.ok()) return status;
    if (source.letter != target.letter) {
        return Status::Error(PathFileAccessError,
                             std::string(from) + ", " + std::string(to) + ": not the same drive");
    }
    return OnDrive(source.letter, (source.drive->*operation)(source.path, target.path));
}

Status FileSystem::Rename(std::string_view from, std::string_view to) {
    return OnSameDrive(from, to, &Drive::Rename);
}

Status FileSystem::Link(std::string_view from, std::string_view to) {
    return OnSameDrive(from, to, &Drive::Link);
}

Status FileSystem::Replace(std::string_view from, std::string_view to) {
    return OnSameDrive(from, to, &Drive::Replace);
}

Status FileSystem::SyncDirectory(std::string_view path) {
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return OnDrive(resolved.letter, resolved.drive->SyncDirectory(resolved.path));
}

Status FileSystem::FreeSpace(std::string_view path, std::optional<std::uint64_t>& bytes) {
    bytes.reset();
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return OnDrive(resolved.letter, resolved.drive->FreeSpace(resolved.path, bytes));
}

Status FileSystem::Identify(std::string_view path, FileIdentity& identity) {
    identity = FileIdentity{};
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return OnDrive(resolved.letter, resolved.drive->Identify(resolved.path, identity));
}

Status FileSystem::HostPath(std::string_view path, std::string& host) {
    host.clear();
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return resolved.drive->HostPath(resolved.path, host);
}

Status FileSystem::Rights(std::string_view path, std::optional<FileRights>& rights) {
    rights.reset();
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return resolved.drive->Rights(resolved.path, rights);
}

Status FileSystem::LockDirectory(std::string_view path, bool exclusive,
                                 std::unique_ptr<DirectoryLock>& lock) {
    lock.reset();
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    // The operation on the drive ends on return, but the directory stays held for as long as the
    // caller keeps `lock`.
    return OnDrive(resolved.letter, resolved.drive->LockDirectory(resolved.path, exclusive, lock));
}

Status FileSystem::List(std::string_view path, std::vector<DirEntry>& entries) {
    entries.clear();
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    return OnDrive(resolved.letter, resolved.drive->List(resolved.path, entries));
}

// Collects all matches at once and then hands out the first through FindNext, so files created or
// deleted later do not change a search under way. An empty `name` with an Ok status means that
// nothing matched.
Status FileSystem::FindFirst(std::string_view pattern, std::string& name) {
    name.clear();
    matches_ = std::string();
    next_match_ = 0;
    Resolved resolved;
    Status status = Resolve(pattern, resolved);
    if (!status.ok()) return status;
    // A pattern that names a directory ("C:\TOOLS", "C:\TOOLS\", "C:") lists it whole.
    std::string wanted = "*.*";
    const bool trailing_separator = !pattern.empty() && IsSeparator(pattern.back());
    if (!resolved.path.empty() && !trailing_separator) {
        // The last component is the pattern when it has a wildcard or is not an existing
        // directory: "C:\TOOLS\*.EXE" searches TOOLS for "*.EXE", and the name of a file searches
        // its directory for that one name. The wildcard test comes first and spares asking the
        // drive.
        if (HasWildcard(resolved.path.back()) ||
            !resolved.drive->CheckDirectory(resolved.path).ok()) {
            wanted = resolved.path.back();
            resolved.path.pop_back();
        }
    }
    // The matching names, each ended by a NUL, in one buffer; "*.*" matches every name.
    const std::string fcb_pattern = Fcb(wanted);
    // Eleven question marks match whatever the name is, so the names need not be brought into FCB
    // form one by one.
    const bool every_name = fcb_pattern.find_first_not_of('?') == std::string::npos;
    status = resolved.drive->VisitEntries(resolved.path, [&](const DirEntry& entry) {
        // Subdirectories are left out of the results, even for "*.*".
        if (!entry.directory && (every_name || MatchesFcb(entry.name, fcb_pattern))) {
            matches_.append(entry.name);
            matches_.push_back('\0');
        }
    });
    if (!status.ok()) {
        matches_ = std::string();
        // A missing directory finds nothing; a drive that went away says so.
        return status.code() == PathNotFound || status.code() == FileNotFound
                   ? Status::Ok()
                   : OnDrive(resolved.letter, std::move(status));
    }
    // In the drive's own order: ascending names on a host directory, directory order on an
    // image, as DOS reports a CD.
    return FindNext(name);
}

Status FileSystem::FindNext(std::string& name) {
    name.clear();
    if (next_match_ < matches_.size()) {
        // Reads up to the NUL that ends this name; the step below goes past that NUL to the next
        // one. At the end of the buffer, or before any search, `name` stays empty and the status
        // is still Ok.
        name = matches_.c_str() + next_match_;
        next_match_ += name.size() + 1;
    }
    return Status::Ok();
}

Status FileSystem::Open(std::string_view path, OpenMode mode, Sharing sharing,
                        std::unique_ptr<FileHandle>& handle) {
    handle.reset();
    Resolved resolved;
    Status status = Resolve(path, resolved);
    if (!status.ok()) return status;
    status = OnDrive(resolved.letter, resolved.drive->Open(resolved.path, mode, sharing, handle));
    // From here on the handle's own failures, such as those of a later read or write, carry the
    // drive letter as well.
    if (handle != nullptr)
        handle = std::make_unique<LetteredHandle>(resolved.letter, std::move(handle));
    return status;
}

// The pattern is not brought into upper case here, so it must be in the same case as the name:
// "night.*" does not match NIGHT.TXT.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    return MatchesFcb(name, Fcb(pattern));
}

}  // namespace platform
