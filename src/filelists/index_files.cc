// The index file step, under its own failure handler: device I/O errors are counted and
// retried, other failures restart the step from the opening of FAREA.DAT.
#include "filelists/index_files.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bbsdata/file_area.h"
#include "filelists/list_conversion.h"
#include "platform/base/little_endian.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/utilities.h"

namespace filelists {

namespace {

using runtime::BbsRoot;
using runtime::CdRoot;
using runtime::Outcome;
using screen::ClearBand;
using screen::DrawShadowBox;
using screen::PrintCentered;

constexpr std::size_t EntryNameWidth = 13;
// The device I/O error of a call that makes the step give up.
constexpr int ErrorsToGiveUp = 5;

// The area's directory on the CD from its index file's path, whose name is the AreaDirName
// and whose extension is the volume tag (C:\IDX\003A.017 gives 003A). The name is taken up to
// its dot, so that a tag of fewer than three characters still leads to the directory.
std::string AreaDirOf(const std::string& index_path) {
    const std::size_t name = index_path.find_last_of(":\\") + 1;  // 0 when there is neither
    return index_path.substr(name, index_path.find('.', name) - name);
}

// Ends the disk before any index file is written when one of those of the new areas (their
// paths from the records of `farea`) is a file whose owner and rights a run as this user could
// not keep.
void RefuseUnkeepableIndexRights(platform::RecordFile& farea) {
    std::vector<std::string> paths;
    for (int r = runtime::FirstNewArea; r <= runtime::LastNewArea; ++r) {
        runtime::ReadRecord(farea, static_cast<std::uint32_t>(r), bbsdata::AreaRecordBuffer);
        paths.push_back(screen::TrimTrailing(
            bbsdata::DecodeFileAreaRecord(bbsdata::AreaRecordBuffer).IndexFilePath));
    }
    recovery::RefuseUnkeepableRights(paths, "No Index File was Changed.");
}

// A disk that is not ready has no message of its own here (a device I/O error is counted and
// retried before the table is asked).
const screen::FailureBoxOverride IndexFailureBoxes[] = {{platform::DiskNotReady, std::nullopt}};

}  // namespace

void EncodeIndexRecord(std::string_view name, std::span<std::uint8_t, IndexRecordLength> record) {
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string_view::npos ? std::string_view() : name.substr(first);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    name = name.substr(0, EntryNameWidth);

    platform::PutLe<2>(record, 0, 0);  // LeadWord
    std::fill(record.begin() + 2, record.end(), ' ');
    std::copy(name.begin(), name.end(), record.begin() + 2);
    if (name.size() < EntryNameWidth) record[2 + name.size()] = 0;
}

void CreateIndexFiles() {
    platform::Console& con = platform::Con();
    const std::string bbs_drive_root = BbsRoot.substr(0, 3);
    platform::RecordFile farea;
    platform::RecordFile index;
    std::string remembered = runtime::CurrentDir();
    int error_count = 0;

    // The index file being written is given up: its name keeps what it held, and no empty
    // or partial index is left.
    const auto close_files = [&] {
        if (farea.IsOpen()) runtime::CloseRecords(farea);
        index.Discard();
    };
    const auto leave_directories = [&] {
        runtime::ChangeDir(CdRoot);
        runtime::ChangeDir(bbs_drive_root);
        runtime::SelectDriveOf(remembered);
    };
    const auto give_up = [&] {
        // The index files are not all there: the disk is not installed.
        runtime::DiskStepFailed();
        runtime::NoteFailure({"the index file step gave up", runtime::FailureBeingHandled(), ""});
        close_files();
        ClearBand(17, 22);
        DrawShadowBox(26, 16, 56, 21, 15, 4);
        PrintCentered(17, 15, 4, "Zapok is having too many");
        PrintCentered(18, 15, 4, "Errors Reading this Drive!");
        PrintCentered(19, 15, 4, "Aborting this Operation!");
        PrintCentered(20, 14, 4, "Hit Any Key to Continue");
        con.WaitKey();
        leave_directories();
        ClearBand(16, 22);
        return Outcome::Leave;
    };

    const runtime::Handler handler = [&](int code) {
        con.ShowCursor(false);
        if (code == platform::DeviceIoError) {
            ++error_count;
            ClearBand(12, 15);
            DrawShadowBox(27, 11, 54, 15, 15, 4);
            PrintCentered(12, 31, 4, "Drive Not Ready!");
            PrintCentered(13, 15, 4, "Errors Count = " + std::to_string(error_count));
            PrintCentered(14, 14, 4, "Hit Any Key to Continue");
            con.WaitKey();
            ClearBand(11, 16);
            // The disk's status box, which the error box covered.
            DrawShadowBox(16, 12, 66, 14, 15, 9);
            PrintCentered(13, 14, 9, "Zapok will now update all other Holvan's Files");
            if (error_count >= ErrorsToGiveUp) return give_up();
            return Outcome::Retry;
        }
        ClearBand(17, 22);
        screen::DrawFailureBox(screen::FailureBoxOf(code, IndexFailureBoxes));
        close_files();
        leave_directories();
        // A cause that does not go away would bring the same message back after every
        // restart: Esc gives the step up instead.
        if (screen::AwaitKeyAndClear()) return give_up();
        return Outcome::Restart;
    };

    runtime::RunWithOwnHandler(
        [&] {
            recovery::Notes.IndexFiles.clear();
            runtime::OpenRecords(runtime::MworkFile("FAREA.DAT"), bbsdata::FileAreaRecordLength,
                                 platform::Sharing::Exclusive, farea);
            RefuseUnkeepableIndexRights(farea);
            ClearBand(17, 22);
            DrawShadowBox(10, 17, 72, 21, 15, 9);
            PrintCentered(18, 14, 9, "Creating Index Files for File Areas");
            con.Locate(20, 11);
            con.Color(0, 7);
            con.Print(std::string(60, ' '));

            std::array<std::uint8_t, IndexRecordLength> record;
            std::string name;
            int done = 0;
            for (int r = runtime::FirstNewArea; r <= runtime::LastNewArea; ++r) {
                runtime::ReadRecord(farea, static_cast<std::uint32_t>(r),
                                    bbsdata::AreaRecordBuffer);
                ShowCountProgress(20, ++done);
                const std::string index_path = screen::TrimTrailing(
                    bbsdata::DecodeFileAreaRecord(bbsdata::AreaRecordBuffer).IndexFilePath);
                remembered = runtime::CurrentDir();

                runtime::SelectDriveOf(CdRoot);
                runtime::ChangeDir(BbsRoot);
                runtime::CreateRecords(index_path, IndexRecordLength, platform::Sharing::DenyWrite,
                                       index);
                runtime::SelectDriveOf(CdRoot);
                runtime::ChangeDir(CdRoot);
                runtime::ChangeDir(AreaDirOf(index_path));

                // Record 1 is written even for a directory without files, with an empty name.
                // One search of the directory both names the files and counts them.
                runtime::FindFirst("*.*", name);
                EncodeIndexRecord(name, record);
                runtime::WriteRecord(index, 1, record);
                for (std::uint32_t j = 2; !name.empty(); ++j) {
                    runtime::FindNext(name);
                    if (name.empty()) break;
                    EncodeIndexRecord(name, record);
                    runtime::WriteRecord(index, j, record);
                }
                if (runtime::CloseRecords(index)) {
                    recovery::NoteWrittenFile(index_path, recovery::Notes.IndexFiles);
                }

                runtime::ChangeDir(bbs_drive_root);
                runtime::SelectDriveOf(remembered);
            }

            runtime::CloseRecords(farea);
            runtime::ChangeDir(bbs_drive_root);
            runtime::SelectDriveOf(remembered);
        },
        handler);
}

}  // namespace filelists
