/*
 * Puts a layer over a real drive that can make chosen calls fail. Nearly every drive or file
 * method first hands its operation and a file name to Rules::Check; an error from there is
 * returned at once and the inner drive never sees the call, otherwise the call goes on to the
 * inner object. The drive and the handles it opens share one Rules object, so a rule added or
 * removed later also affects files already open. Identities, rights, directory locks and write-out
 * hints go past the rules, and the free space can be replaced by a fixed number.
 */
#include "support/faulty_drive.h"

#include <map>
#include <optional>

#include "platform/disk/host_drive.h"

namespace testing_support {

using platform::DrivePath;
using platform::Status;

// The state shared by the drive and its handles. The header only declares it, in the public part,
// because FaultyHandle is neither a member nor a friend and still has to name it.
struct FaultyDrive::Rules {
    struct Rule {
        DriveOperation operation;
        int code;
        // Failures left to give: counted down to 0, after which the rule stays in the list without
        // effect; a negative value is never counted down.
        int times;
        std::string name;
        // Matching calls still to let pass; `times` is not touched until this is 0.
        int skip;
    };
    std::vector<Rule> rules;
    // Counts failed calls, not rules, and outlives Heal, which empties only the rule list.
    int failures = 0;
    std::map<std::string, std::uint64_t> bytes_read;  // by the name a file was opened by

    // The failure of this call, if a rule makes it fail. Every matching rule sees the call.
    Status Check(DriveOperation operation, const std::string& name) {
        // Stays empty until a rule supplies the failure; the loop goes on after that so that later
        // rules can still count down their `skip`.
        std::optional<int> code;
        for (Rule& rule : rules) {
            // An empty rule name matches every call of the operation. Names are compared exactly,
            // case included.
            if (rule.operation != operation || (!rule.name.empty() && rule.name != name)) {
                continue;
            }
            // With skip 2 and times 1, calls one and two take skip to 1 and 0, call three fails
            // and takes times to 0, and call four passes.
            if (rule.skip > 0) {
                --rule.skip;
                continue;
            }
            // The earliest rule that is due wins, and a later one keeps its `times` for another
            // call. Two Open rules with codes 57 and 61, each for one call, fail the first open
            // with 57 and the second with 61.
            if (rule.times != 0 && !code) {
                code = rule.code;
                if (rule.times > 0) --rule.times;
            }
        }
        if (!code) return Status::Ok();
        ++failures;
        return Status::Error(*code, "failure made by the test");
    }
};

namespace {

// The name that rules are matched against. An empty path gives "", which a rule with a name never
// matches; back() on an empty path would be undefined.
std::string LastOf(const DrivePath& path) { return path.empty() ? std::string() : path.back(); }

// An open file whose calls pass through the drive's rules. It keeps the name it was opened by, so
// a rename while it is open does not change which rules match.
class FaultyHandle : public platform::FileHandle {
  public:
    FaultyHandle(std::unique_ptr<platform::FileHandle> inner,
                 std::shared_ptr<FaultyDrive::Rules> rules, std::string name)
        : inner_(std::move(inner)), rules_(std::move(rules)), name_(std::move(name)) {}

    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
        // Cleared before the check, so that a read failed by a rule reports no bytes instead of
        // the caller's old value.
        got = 0;
        if (Status status = rules_->Check(DriveOperation::Read, name_); !status.ok()) {
            return status;
        }
        Status status = inner_->ReadAt(offset, buffer, got);
        // Adds what `got` holds even when the inner read returns an error. The key is the last
        // path component alone, so files of the same name in different directories share one
        // total.
        rules_->bytes_read[name_] += got;
        return status;
    }
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (Status status = rules_->Check(DriveOperation::Write, name_); !status.ok()) {
            return status;
        }
        return inner_->WriteAt(offset, bytes);
    }
    Status Length(std::uint64_t& length) override {
        if (Status status = rules_->Check(DriveOperation::Length, name_); !status.ok()) {
            return status;
        }
        return inner_->Length(length);
    }
    Status Truncate(std::uint64_t length) override {
        if (Status status = rules_->Check(DriveOperation::Truncate, name_); !status.ok()) {
            return status;
        }
        return inner_->Truncate(length);
    }
    Status Sync() override {
        if (Status status = rules_->Check(DriveOperation::Sync, name_); !status.ok()) {
            return status;
        }
        return inner_->Sync();
    }
    Status Identify(platform::FileIdentity& identity) override {
        return inner_->Identify(identity);
    }
    Status Rights(platform::FileRights& rights) override { return inner_->Rights(rights); }
    Status TakeRights(const platform::FileRights& rights, platform::RightsKept& kept) override {
        return inner_->TakeRights(rights, kept);
    }
    Status OpenAgainForReading(std::unique_ptr<platform::FileHandle>& reader) override {
        std::unique_ptr<platform::FileHandle> inner;
        Status status = inner_->OpenAgainForReading(inner);
        // The second handle gets the same rules and name, so its reads can fail and are counted
        // like those of the first. Reopening is not checked against Open rules and does not appear
        // in Opens(); on failure `reader` is left as it was.
        if (status.ok()) reader = std::make_unique<FaultyHandle>(std::move(inner), rules_, name_);
        return status;
    }
    void StartWriteOut() override { inner_->StartWriteOut(); }

  private:
    std::unique_ptr<platform::FileHandle> inner_;
    std::shared_ptr<FaultyDrive::Rules> rules_;
    std::string name_;
};

}  // namespace

FaultyDrive::FaultyDrive(std::unique_ptr<platform::Drive> inner)
    : inner_(std::move(inner)), rules_(std::make_shared<Rules>()) {}

// Adds to the rules already there rather than replacing them, and the order of the calls decides
// which rule wins. The braces fill Rule by position, so they must follow the order of its fields.
void FaultyDrive::Fail(DriveOperation operation, int code, int times, std::string name, int skip) {
    rules_->rules.push_back({operation, code, times, std::move(name), skip});
}

void FaultyDrive::Heal() { rules_->rules.clear(); }

int FaultyDrive::Failures() const { return rules_->failures; }

std::uint64_t FaultyDrive::BytesRead(const std::string& name) const {
    const auto found = rules_->bytes_read.find(name);
    return found == rules_->bytes_read.end() ? 0 : found->second;
}

bool FaultyDrive::IsCdRom() const { return inner_->IsCdRom(); }

Status FaultyDrive::Ready() {
    // No path is involved, so the name is "" and only Ready rules without a name can match.
    if (Status status = rules_->Check(DriveOperation::Ready, ""); !status.ok()) return status;
    return inner_->Ready();
}

Status FaultyDrive::BeginOperation() {
    // The inner drive's operation begins in any case: it ends with EndOperation.
    Status inner = inner_->BeginOperation();
    // A rule's failure takes precedence over the inner drive's own status. Ready and
    // BeginOperation draw on the same rules, so each call to either uses up a `skip` or a `times`.
    if (Status status = rules_->Check(DriveOperation::Ready, ""); !status.ok()) return status;
    return inner;
}

void FaultyDrive::EndOperation() { inner_->EndOperation(); }

Status FaultyDrive::CheckDirectory(const DrivePath& dir) {
    if (Status status = rules_->Check(DriveOperation::CheckDirectory, LastOf(dir)); !status.ok()) {
        return status;
    }
    return inner_->CheckDirectory(dir);
}

Status FaultyDrive::List(const DrivePath& dir, std::vector<platform::DirEntry>& entries) {
    if (Status status = rules_->Check(DriveOperation::List, LastOf(dir)); !status.ok()) {
        return status;
    }
    return inner_->List(dir, entries);
}

Status FaultyDrive::MakeDirectory(const DrivePath& dir) {
    if (Status status = rules_->Check(DriveOperation::MakeDirectory, LastOf(dir)); !status.ok()) {
        return status;
    }
    return inner_->MakeDirectory(dir);
}

Status FaultyDrive::RemoveDirectory(const DrivePath& dir) {
    if (Status status = rules_->Check(DriveOperation::RemoveDirectory, LastOf(dir)); !status.ok()) {
        return status;
    }
    return inner_->RemoveDirectory(dir);
}

Status FaultyDrive::RemoveFile(const DrivePath& file) {
    if (Status status = rules_->Check(DriveOperation::RemoveFile, LastOf(file)); !status.ok()) {
        return status;
    }
    return inner_->RemoveFile(file);
}

Status FaultyDrive::Rename(const DrivePath& from, const DrivePath& to) {
    // Only the source name is matched, here and in Replace and Link; a rule naming the target has
    // no effect.
    if (Status status = rules_->Check(DriveOperation::Rename, LastOf(from)); !status.ok()) {
        return status;
    }
    return inner_->Rename(from, to);
}

Status FaultyDrive::Replace(const DrivePath& from, const DrivePath& to) {
    if (Status status = rules_->Check(DriveOperation::Replace, LastOf(from)); !status.ok()) {
        return status;
    }
    return inner_->Replace(from, to);
}

Status FaultyDrive::Link(const DrivePath& from, const DrivePath& to) {
    if (Status status = rules_->Check(DriveOperation::Link, LastOf(from)); !status.ok()) {
        return status;
    }
    return inner_->Link(from, to);
}

Status FaultyDrive::SyncDirectory(const DrivePath& dir) {
    if (Status status = rules_->Check(DriveOperation::SyncDirectory, LastOf(dir)); !status.ok()) {
        return status;
    }
    return inner_->SyncDirectory(dir);
}

Status FaultyDrive::Open(const DrivePath& file, platform::OpenMode mode, platform::Sharing sharing,
                         std::unique_ptr<platform::FileHandle>& handle) {
    // The rules count the attempt before the inner drive is asked, so opening a file that turns
    // out not to exist still uses up a `skip`.
    if (Status status = rules_->Check(DriveOperation::Open, LastOf(file)); !status.ok()) {
        return status;
    }
    std::unique_ptr<platform::FileHandle> inner;
    if (Status status = inner_->Open(file, mode, sharing, inner); !status.ok()) return status;
    handle = std::make_unique<FaultyHandle>(std::move(inner), rules_, LastOf(file));
    // Reached only when both the rules and the inner drive let the open succeed, so failed
    // attempts are not recorded.
    opens_.push_back({LastOf(file), mode, sharing});
    return Status::Ok();
}

Status FaultyDrive::Rights(const DrivePath& path, std::optional<platform::FileRights>& rights) {
    return inner_->Rights(path, rights);
}

Status FaultyDrive::Identify(const DrivePath& path, platform::FileIdentity& identity) {
    return inner_->Identify(path, identity);
}

Status FaultyDrive::LockDirectory(const DrivePath& dir, bool exclusive,
                                  std::unique_ptr<platform::DirectoryLock>& lock) {
    return inner_->LockDirectory(dir, exclusive, lock);
}

Status FaultyDrive::FreeSpace(const DrivePath& dir, std::optional<std::uint64_t>& bytes) {
    // A set value is given for every directory, without asking the inner drive; setting nullopt
    // brings the host's figure back.
    if (free_space_) {
        bytes = free_space_;
        return Status::Ok();
    }
    return inner_->FreeSpace(dir, bytes);
}

FaultyDrive& MapFaultyDrive(platform::FileSystem& fs, char letter,
                            const std::filesystem::path& root, bool cd_rom) {
    std::filesystem::create_directories(root);
    auto drive = std::make_unique<FaultyDrive>(platform::MakeHostDrive(root.string(), cd_rom));
    // Taken before the move: moving the unique_ptr passes on ownership but leaves the object in
    // place, so the reference holds for as long as `fs` keeps the drive.
    FaultyDrive& faulty = *drive;
    fs.Map(letter, std::move(drive));
    return faulty;
}

}  // namespace testing_support
