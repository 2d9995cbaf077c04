// The index file step, under its own failure handler: device I/O errors are counted and
// retried, other failures restart the step from the opening of FAREA.DAT.
#include "filelists/index_files.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bbsformat/file_area_record.h"
#include "bbsformat/index_record.h"
#include "bbsformat/mwork_names.h"
#include "bbsformat/paths.h"
#include "filelists/list_conversion.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"
#include "screen/primitives.h"
#include "screen/progress.h"
#include "screen/utilities.h"

namespace filelists {

namespace {

using runtime::BbsRoot;
using runtime::CdRoot;
using runtime::Outcome;
using screen::ClearBand;
using screen::DrawShadowBox;
using screen::PrintCentered;

// The device I/O error of a call that makes the step give up.
constexpr int ErrorsToGiveUp = 5;

// The index file that record `r` of `farea` names.
std::string IndexFileOfArea(platform::RecordFile& farea, int r) {
    std::array<std::uint8_t, bbsformat::FileAreaRecordLength> record;
    runtime::ReadRecord(farea, static_cast<std::uint32_t>(r), record);
    return screen::TrimTrailing(bbsformat::DecodeFileAreaRecord(record).IndexFilePath);
}

// Ends the disk before any index file is written when one of those of the new areas (their
// paths from the records of `farea`) is a file whose owner and rights a run as this user could
// not keep.
void RefuseUnkeepableIndexRights(recovery::DiskUpdate& update, platform::RecordFile& farea) {
    std::vector<std::string> paths;
    for (int r = runtime::FirstNewArea; r <= runtime::LastNewArea; ++r) {
        paths.push_back(IndexFileOfArea(farea, r));
    }
    recovery::RefuseUnkeepableRights(update, paths, "No Index File was Changed.");
}

// The box of a step that gives up after too many errors.
void ShowTooManyErrors() {
    ClearBand(17, 22);
    screen::DrawRedBox({{26, 16, 56, 21},
                        {{17, 15, "Zapok is having too many"},
                         {18, 15, "Errors Reading this Drive!"},
                         {19, 15, "Aborting this Operation!"}}});
    screen::AwaitKey(20);
}

// The box of a device I/O error with the count so far, then the disk's status box that it
// covered.
void ShowDriveNotReady(int error_count) {
    ClearBand(12, 15);
    screen::DrawRedBox({{27, 11, 54, 15},
                        {{12, 31, "Drive Not Ready!"},
                         {13, 15, "Errors Count = " + std::to_string(error_count)}}});
    screen::AwaitKey(14);
    ClearBand(11, 16);
    DrawShadowBox(16, 12, 66, 14, 15, 9);
    PrintCentered(13, 14, 9, "Zapok will now update all other Holvan's Files");
}

// Writes the index file at `index_path` from the current directory's search, one record per
// file. Record 1 is written even for a directory without files, with an empty name: one search
// of the directory both names the files and counts them.
void WriteIndexFile(platform::RecordFile& index, const std::string& index_path,
                    std::vector<recovery::WrittenFile>& written) {
    std::array<std::uint8_t, bbsformat::IndexRecordLength> record;
    std::string name;
    runtime::FindFirst("*.*", name);
    bbsformat::EncodeIndexRecord(name, record);
    runtime::WriteRecord(index, 1, record);
    for (std::uint32_t j = 2; !name.empty(); ++j) {
        runtime::FindNext(name);
        if (name.empty()) break;
        bbsformat::EncodeIndexRecord(name, record);
        runtime::WriteRecord(index, j, record);
    }
    if (runtime::CloseRecords(index)) {
        recovery::NoteWrittenFile(index_path, written);
    }
}

// A disk that is not ready has no message of its own here (a device I/O error is counted and
// retried before the table is asked).
const screen::FailureBoxOverride IndexFailureBoxes[] = {{platform::DiskNotReady, std::nullopt}};

}  // namespace

void CreateIndexFiles(recovery::DiskUpdate& update) {
    platform::Console& con = platform::Con();
    const std::string bbs_drive_root = BbsRoot.substr(0, 3);
    platform::RecordFile farea;
    platform::RecordFile index;
    std::string remembered = runtime::CurrentDir();
    int error_count = 0;
    // The directory of the CD that the step reads.
    std::string reading = CdRoot;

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
        ShowTooManyErrors();
        leave_directories();
        ClearBand(16, 22);
        return Outcome::Leave;
    };

    const runtime::Handler handler = [&](int code) {
        con.ShowCursor(false);
        if (code == platform::DiskMediaError) {
            // No retry mends a damaged image: the step gives up.
            runtime::DiskStepFailed();
            const platform::Status& failure = runtime::FailureBeingHandled();
            runtime::NoteFailure(
                {"the index file step gave up: the CD image is damaged at " + reading, failure,
                 ""});
            close_files();
            leave_directories();
            ClearBand(16, 22);
            screen::ShowDamagedImageBox(
                reading, failure.detail(),
                {"No Retry can Mend it: the Index Files are NOT all Made."});
            return Outcome::Leave;
        }
        if (code == platform::DeviceIoError) {
            ShowDriveNotReady(++error_count);
            if (error_count >= ErrorsToGiveUp) return give_up();
            return Outcome::Retry;
        }
        ClearBand(17, 22);
        // A drive that is not ready says why below its number where it knows (why an image
        // was refused), in a box as wide as that takes.
        const std::string detail = runtime::FailureBeingHandled().detail();
        const bool why = code == platform::DiskNotReady && !detail.empty();
        if (!why) screen::DrawFailureBox(screen::FailureBoxOf(code, IndexFailureBoxes));
        close_files();
        leave_directories();
        // A cause that does not go away would bring the same message back after every
        // restart: Esc gives the step up instead.
        const bool esc =
            why ? screen::ShowRedBox(screen::FailureLines(code, detail, IndexFailureBoxes))
                : screen::AwaitKeyAndClear();
        if (esc) return give_up();
        return Outcome::Restart;
    };

    runtime::RunWithOwnHandler(
        [&] {
            update.Notes.IndexFiles.clear();
            runtime::OpenRecords(runtime::MworkFile(bbsformat::FareaNames.live),
                                 bbsformat::FileAreaRecordLength, platform::Sharing::Exclusive,
                                 farea);
            RefuseUnkeepableIndexRights(update, farea);
            ClearBand(17, 22);
            screen::DrawProgressScreen(17, "Creating Index Files for File Areas");
            int done = 0;
            for (int r = runtime::FirstNewArea; r <= runtime::LastNewArea; ++r) {
                const std::string index_path = IndexFileOfArea(farea, r);
                screen::ShowCountProgress(20, ++done);
                remembered = runtime::CurrentDir();

                runtime::SelectDriveOf(CdRoot);
                runtime::ChangeDir(BbsRoot);
                runtime::CreateRecords(index_path, bbsformat::IndexRecordLength,
                                       platform::Sharing::DenyWrite, index);
                runtime::SelectDriveOf(CdRoot);
                runtime::ChangeDir(CdRoot);
                reading = CdRoot + bbsformat::AreaDirOfIndexFile(index_path);
                runtime::ChangeDir(bbsformat::AreaDirOfIndexFile(index_path));

                WriteIndexFile(index, index_path, update.Notes.IndexFiles);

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
