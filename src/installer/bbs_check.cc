// The report of `zapok --check`, read through a drive on the BBS root so that the names are
// found as the installer finds them (without regard to case, 8.3 aliases).
#include "installer/bbs_check.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "installer/safe_update.h"
#include "platform/file_system.h"
#include "platform/host_drive.h"

namespace installer {

namespace {

constexpr std::uint64_t AreaRecordBytes = 1280;
constexpr std::uint64_t CountedRecordBytes = 256;  // MCONF.DAT and USERS.DAT

class BbsFiles {
  public:
    explicit BbsFiles(const std::string& root) {
        fs_.Map('C', platform::MakeHostDrive(root, false));
    }

    bool HasMwork() { return fs_.CheckDirectory("C:\\MWORK").ok(); }

    // The length of MWORK\`name`, or nothing when it does not exist.
    std::optional<std::uint64_t> Length(std::string_view name) {
        std::unique_ptr<platform::FileHandle> handle;
        if (!Open(name, platform::Sharing::DenyNone, handle).ok()) return std::nullopt;
        std::uint64_t length = 0;
        if (!handle->Length(length).ok()) return std::nullopt;
        return length;
    }

    std::vector<std::uint8_t> Bytes(std::string_view name, std::size_t most) {
        std::unique_ptr<platform::FileHandle> handle;
        std::vector<std::uint8_t> bytes(most);
        std::size_t got = 0;
        if (!Open(name, platform::Sharing::DenyNone, handle).ok() ||
            !handle->ReadAt(0, bytes, got).ok()) {
            return {};
        }
        bytes.resize(got);
        return bytes;
    }

    // True when another program holds the lock of the file `name`.
    bool Locked(std::string_view name) {
        std::unique_ptr<platform::FileHandle> handle;
        return Open(name, platform::Sharing::DenyNone, handle).code() == platform::PermissionDenied;
    }

  private:
    platform::Status Open(std::string_view name, platform::Sharing sharing,
                          std::unique_ptr<platform::FileHandle>& handle) {
        return fs_.Open("C:\\MWORK\\" + std::string(name), platform::OpenMode::ReadExisting,
                        sharing, handle);
    }

    platform::FileSystem fs_;
};

std::string Bytes(std::uint64_t length) { return std::to_string(length) + " bytes"; }

}  // namespace

int CheckBbs(const std::string& root, std::string& report) {
    report.clear();
    struct stat info {};
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        report = "zapok: --check " + root + ": not a directory\n";
        return 2;
    }
    BbsFiles files(root);
    if (!files.HasMwork()) {
        report = "MWORK: missing in " + root + "\nnot consistent\n";
        return 1;
    }
    bool consistent = true;
    auto line = [&](const std::string& text) { report += text + "\n"; };

    const auto farea = files.Length("FAREA.DAT");
    std::uint64_t areas = 0;
    if (!farea) {
        line("FAREA.DAT: missing");
        consistent = false;
    } else {
        areas = *farea / AreaRecordBytes;
        std::string text =
            "FAREA.DAT: " + Bytes(*farea) + ", " + std::to_string(areas) + " file areas";
        if (*farea % AreaRecordBytes != 0) {
            text += ", and " + Bytes(*farea % AreaRecordBytes) + " of an incomplete record";
            consistent = false;
        }
        line(text);
    }
    auto count = [&](std::string_view name, const char* what) {
        const auto length = files.Length(name);
        const std::uint64_t records = length.value_or(0) / CountedRecordBytes;
        line(std::string(name) + ": " + (length ? Bytes(*length) : std::string("missing")) + ", " +
             std::to_string(records) + " " + what);
        return records;
    };
    const std::uint64_t conferences = count("MCONF.DAT", "conferences");
    const std::uint64_t users = count("USERS.DAT", "users");

    const std::uint64_t record = 10 * conferences + 2 * areas;
    const auto supplement = files.Length("USERS.SUP");
    const std::string expected = std::to_string(users) + " users x " + Bytes(record) + " (10 x " +
                                 std::to_string(conferences) + " conferences + 2 x " +
                                 std::to_string(areas) + " areas)";
    if (!supplement) {
        line("USERS.SUP: missing, expected " + expected);
        consistent = false;
    } else if (*supplement == users * record) {
        line("USERS.SUP: " + Bytes(*supplement) + ", " + expected + ": matches");
    } else {
        line("USERS.SUP: " + Bytes(*supplement) + ", expected " + expected + " = " +
             Bytes(users * record) + ": does NOT match");
        consistent = false;
    }

    for (std::string_view backup : {"FAREA.OLD", "USERS.OLD"}) {
        if (const auto length = files.Length(backup)) {
            line("backup " + std::string(backup) + ": " + Bytes(*length));
        }
    }
    bool leftovers = false;
    for (std::string_view work : {FareaWorkName, UsersWorkName, AreaListName}) {
        if (const auto length = files.Length(work)) {
            line("work file " + std::string(work) + ": " + Bytes(*length) +
                 ", left by an interrupted update");
            leftovers = true;
        }
    }
    if (files.Length(JournalName)) {
        Journal journal;
        const bool valid = DecodeJournal(files.Bytes(JournalName, JournalLength + 1), journal);
        line("journal " + std::string(JournalName) + ": " +
             (valid ? "the update was committed; the next start of zapok finishes it"
                    : "incomplete; the next start of zapok undoes the update"));
        leftovers = true;
    }
    const bool running = files.Locked(LockName);
    if (running) line("lock " + std::string(LockName) + ": a zapok is running on this BBS now");
    if (leftovers && !running) {
        line("start zapok to finish or undo the interrupted update");
    }
    if (leftovers || running) consistent = false;
    line(consistent ? "consistent" : "not consistent");
    return consistent ? 0 : 1;
}

}  // namespace installer
