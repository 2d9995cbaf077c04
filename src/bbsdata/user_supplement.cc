// The user supplement extension: USERS.SUP is read sequentially and every user's record
// written to the work file USERS.NEW with the zero entries of the new areas in place; both stay
// open for the disk's commit. Whole runs of
// records are moved per read and write through buffers sized once, so the time is that of
// copying the file and the memory does not depend on its size.
#include "bbsdata/user_supplement.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bbsformat/mwork_names.h"
#include "bbsformat/user_record.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/progress.h"
#include "screen/utilities.h"

namespace bbsdata {

namespace {

using platform::StreamFile;
using runtime::BbsRoot;
using runtime::MworkFile;

constexpr auto ConferenceBytes = static_cast<std::size_t>(bbsformat::SupplementConferenceBytes);
constexpr auto AreaEntryBytes = static_cast<std::size_t>(bbsformat::SupplementAreaEntryBytes);
// About this much of the file is moved per read and per write.
constexpr std::size_t BlockBytes = std::size_t{1} << 20;

// The pieces of a user's record, in record order.
struct RecordPieces {
    std::size_t conferences = 0;  // the conference section
    std::size_t before = 0;       // the entries of the areas before the insertion point
    std::size_t zeros = 0;        // the new entries, zero bytes
    std::size_t after = 0;        // the entries of the areas from the insertion point on
    std::size_t OldLength() const { return conferences + before + after; }
    std::size_t NewLength() const { return OldLength() + zeros; }
};

// The files of the update of the current disk (recovery/bbs_commit.h), open until its
// commit.
struct SupplementFiles {
    StreamFile& source;  // USERS.SUP
    StreamFile& target;  // USERS.NEW
};

// The new USERS.SUP is built as USERS.NEW beside the live file, which stays as it is until the
// disk's commit; the error recovery learns that this disk builds it. Leaves the drive of
// `return_to` current.
void PrepareSupplementWorkFile(const std::string& return_to) {
    using namespace runtime;
    using namespace recovery;
    SelectDriveOf(BbsRoot);
    ChangeDir(MworkDir());
    Backups.UsersSaved = true;
    ChangeDir(BbsRoot.substr(0, 3));
    SelectDriveOf(return_to);
}

// USERS.SUP as the source and a new, empty USERS.NEW as the target, without locks.
void OpenSupplementFiles(recovery::DiskUpdate& update, SupplementFiles& files) {
    update.LiveSupplementFile();
    runtime::CreateWorkStream(MworkFile(bbsformat::UsersWorkName), platform::Sharing::DenyNone,
                              files.target);
}

// Whether USERS.SUP's length is `user_count` records of `record_length` bytes, an incomplete last
// record aside. Cutting a file of other counts into records of this length would scramble every
// record behind the first.
bool LengthMatchesCounts(StreamFile& source, std::size_t record_length, std::int32_t user_count,
                         std::uint64_t& length) {
    runtime::StreamLength(source, length);
    const std::uint64_t whole =
        static_cast<std::uint64_t>(std::max<std::int32_t>(user_count, 0)) * record_length;
    return length >= whole && length - whole < std::max<std::uint64_t>(record_length, 1);
}

// The counts that disagree, in a box; after a key this disk's work files are deleted and the
// run ends, the live files as they were.
[[noreturn]] void RefuseMismatch(recovery::DiskUpdate& update, std::int16_t conferences,
                                 std::int16_t areas, std::int32_t users, std::size_t record_length,
                                 std::uint64_t length) {
    platform::Con().ShowCursor(false);
    screen::ClearBand(17, 22);
    screen::ShowLinesBox(
        4, {{31, "USERS.SUP does NOT Match the Other BBS Files!"},
            {15, "MCONF.DAT: " + screen::Counted(conferences, "conference", "conferences")},
            {15, "FAREA.DAT: " + screen::Counted(areas, "file area", "file areas")},
            {15, "USERS.DAT: " + screen::Counted(users, "user", "users")},
            {15, "USERS.SUP: " + std::to_string(length) + " bytes, not " +
                     screen::Counted(users, "user", "users") + " x " +
                     std::to_string(record_length) + " bytes"},
            {15, "(a user's record: 10 x " +
                     screen::Counted(conferences, "conference", "conferences") + " + 2 x " +
                     screen::Counted(areas, "area", "areas") + ")"},
            {14, "Zapok Changed Nothing: Put the Files Right, then Run this Disk Again."}});
    runtime::RunQuietly([&update] { recovery::RestoreBackups(update); });
    runtime::NoteFailure({runtime::MworkFile(bbsformat::UsersNames.live) +
                              " does not match the other files: " + std::to_string(length) +
                              " bytes, not " + screen::Counted(users, "user", "users") + " x " +
                              std::to_string(record_length) + " bytes",
                          {},
                          ""});
    runtime::EndTheRun();
}

// The whole records of USERS.SUP; records of no bytes cannot be counted from the length and
// are as many as the users.
std::uint64_t CountUserRecords(StreamFile& source, std::size_t record_length,
                               std::int32_t user_count) {
    if (record_length == 0) return static_cast<std::uint64_t>(std::max<int>(user_count, 0));
    std::uint64_t length = 0;
    runtime::StreamLength(source, length);
    return length / record_length;
}

// ShowProgress for counts that may exceed an int: scaled down to parts per ten thousand.
void ShowRecordProgress(std::uint64_t done, std::uint64_t total) {
    if (total <= INT_MAX) {
        screen::ShowProgress(static_cast<int>(done), static_cast<int>(total));
    } else {
        screen::ShowProgress(static_cast<int>(done * 10000 / total), 10000);
    }
}

// Moves `count` records from the source to the target, a run of whole records at a time.
void ExtendRecords(SupplementFiles& files, const RecordPieces& pieces, std::uint64_t count) {
    const std::size_t old_length = pieces.OldLength();
    const std::size_t new_length = pieces.NewLength();
    // A run is at most a block, and at most a hundredth of the file so that the progress bar,
    // which grows only when the percentage is a multiple of 5, meets every step.
    const std::size_t block_records = BlockBytes / std::max<std::size_t>(new_length, 1);
    const std::size_t run = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(block_records, count / 100)));
    std::vector<std::uint8_t> old_records(run * old_length);
    // The zero entries are never overwritten: the buffer is zeroed once.
    std::vector<std::uint8_t> new_records(run * new_length, 0);
    const std::size_t head = pieces.conferences + pieces.before;

    for (std::uint64_t done = 0; done < count;) {
        const auto records = static_cast<std::size_t>(std::min<std::uint64_t>(run, count - done));
        if (old_length != 0) {
            runtime::ReadBlock(files.source, std::span(old_records.data(), records * old_length));
        }
        for (std::size_t k = 0; k < records; ++k) {
            const std::uint8_t* from = old_records.data() + k * old_length;
            std::uint8_t* to = new_records.data() + k * new_length;
            if (head != 0) std::memcpy(to, from, head);
            if (pieces.after != 0) {
                std::memcpy(to + head + pieces.zeros, from + head, pieces.after);
            }
        }
        if (new_length != 0) {
            runtime::WriteBlock(files.target, std::span<const std::uint8_t>(new_records.data(),
                                                                            records * new_length));
        }
        done += records;
        ShowRecordProgress(done, count);
    }
}

// The own handler: as the program-wide handler does for a failure without a message of its own,
// this disk's work files deleted (the live files were never touched), then the failure's red box
// with what that did, and the run ended, so that USERS.SUP never gets out of step with
// FAREA.DAT.
runtime::Outcome SupplementFailure(recovery::DiskUpdate& update, int code) {
    platform::Con().ShowCursor(false);
    const recovery::Settlement settlement = recovery::RestoreBackups(update);
    runtime::NoteFailure({"", runtime::FailureBeingHandled(), recovery::Aftermath(settlement)});
    std::vector<std::string> lines{screen::FailureBoxOf(code).message};
    for (std::string& line : recovery::RestoredLines(settlement)) lines.push_back(std::move(line));
    screen::ClearBand(17, 22);
    screen::ShowRedBox(lines);
    return runtime::Outcome::EndRun;
}

}  // namespace

void ExtendUserSupplement(recovery::DiskUpdate& update, std::int16_t conference_count,
                          std::int16_t old_area_count, std::int16_t& insert_at,
                          std::int16_t new_area_count, std::int32_t user_count) {
    if (runtime::AreaCount == 0) insert_at = 1;

    SupplementFiles files{update.Files.Users, update.Files.UsersWork};
    auto steps = [&] {
        const std::size_t areas = static_cast<std::size_t>(std::max<int>(old_area_count, 0));
        // The insertion point lies within the areas; a value outside would cut records apart.
        const std::size_t insert =
            static_cast<std::size_t>(std::clamp<int>(insert_at, 1, static_cast<int>(areas) + 1));
        RecordPieces pieces;
        pieces.conferences =
            ConferenceBytes * static_cast<std::size_t>(std::max<int>(conference_count, 0));
        pieces.before = AreaEntryBytes * (insert - 1);
        pieces.zeros = AreaEntryBytes * static_cast<std::size_t>(std::max<int>(new_area_count, 0));
        pieces.after = AreaEntryBytes * (areas - insert + 1);

        const std::string return_to = runtime::CurrentDir();
        PrepareSupplementWorkFile(return_to);
        OpenSupplementFiles(update, files);
        std::uint64_t length = 0;
        if (!LengthMatchesCounts(files.source, pieces.OldLength(), user_count, length)) {
            RefuseMismatch(update, conference_count, old_area_count, user_count, pieces.OldLength(),
                           length);
        }
        const std::uint64_t count = CountUserRecords(files.source, pieces.OldLength(), user_count);
        screen::ClearBand(17, 22);
        screen::DrawProgressScreen(17, "Updating Holvan's Users.Sup file");
        ExtendRecords(files, pieces, count);
    };
    runtime::RunWithOwnHandler(steps,
                               [&update](int code) { return SupplementFailure(update, code); });
}

}  // namespace bbsdata
