// The file area insertion: the new contents of FAREA.DAT are written to the work file FAREA.NEW
// in record order, its old areas copied unchanged in blocks and the CD's areas at the insertion
// point. Both files stay open for the disk's commit (recovery/bbs_commit.h).
#include "bbsdata/area_insertion.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdata/file_area.h"
#include "bbsdata/numeric_value.h"
#include "bbsformat/mwork_names.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "runtime/dispatch.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "screen/primitives.h"
#include "screen/progress.h"
#include "screen/utilities.h"

namespace bbsdata {

namespace {

using bbsformat::FileAreaRecordLength;
using platform::RecordFile;
using runtime::AreaCount;
using runtime::BbsRoot;
using runtime::CdAreaCount;
using runtime::CdRoot;
using runtime::MworkFile;
using runtime::StartDir;

// The new FAREA.DAT is built as FAREA.NEW beside the live file, which stays as it is until
// the disk's commit (recovery/bbs_commit.h); the error recovery learns that this disk builds
// it. Leaves the drive of StartDir current. The files are named by full paths: an operation
// that is retried after a failure is performed again from the directory of the start, and must
// still reach MWORK.
void PrepareAreaWorkFile() {
    using namespace runtime;
    using namespace recovery;
    SelectDriveOf(BbsRoot);
    ChangeDir(MworkDir());
    Backups.FareaSaved = true;
    ChangeDir(BbsRoot);
    SelectDriveOf(StartDir);
    ChangeDir(StartDir);
}

// DIR0 of the CD, line by line, into TEMP.LST. The CD drive's directory goes back to its root.
void CopyAreaList() {
    using namespace runtime;
    using namespace recovery;
    SelectDriveOf(CdRoot);
    ChangeDir(CdRoot + "NIGHT\\TEXT");
    platform::TextReader list;
    platform::TextWriter copy;
    OpenInput(CdRoot + "NIGHT\\TEXT\\DIR0", list);
    // The copy is read back and deleted within the insertion.
    OpenScratchOutput(MworkFile(bbsformat::AreaListName), copy);
    std::string line;
    while (list.IsOpen() && copy.IsOpen() && !list.AtEnd()) {
        if (!ReadLine(list, line) || !WriteLine(copy, line)) break;
    }
    list.Close();
    if (copy.IsOpen()) CloseOutput(copy);
    ChangeDir(CdRoot);
    SelectDriveOf(StartDir);
}

// FAREA.NEW, new and empty, locked against every other process. It stays open, with FAREA.DAT
// (opened for the count), until the disk's commit puts it in place.
RecordFile& OpenAreaWorkFile(recovery::DiskUpdate& update) {
    using namespace runtime;
    RecordFile& target = update.Files.AreasWork;
    CreateWorkRecords(MworkFile(bbsformat::FareaWorkName), FileAreaRecordLength,
                      platform::Sharing::Exclusive, target);
    return target;
}

// The record count of FAREA.DAT, from its length as the update measured it. A file with more
// areas than the count and the new areas can number is refused as an overflow, so that no area
// is silently left out.
std::int16_t CountSourceRecords(recovery::DiskUpdate& update) {
    const std::uint32_t length = update.LiveAreaBytes(FileAreaRecordLength);
    constexpr std::uint32_t Most = std::numeric_limits<std::int16_t>::max();
    const std::uint32_t room = Most - static_cast<std::uint32_t>(std::max<int>(CdAreaCount, 1));
    if (length / FileAreaRecordLength > room) {
        runtime::Perform([] {
            return platform::Status::Error(runtime::Overflow, "FAREA.DAT holds too many areas");
        });
    }
    return bbsformat::CountRecords(length);
}

// The line above the insertion prompt: nineteen blanks between its halves, fewer where the
// numbers are long (four and five digits), so that it keeps a blank inside each side of the
// box (columns 8 to 74).
std::string AreaTotalLine(std::int16_t areas, int highest) {
    const std::string left = "Total Current File Areas: " + std::to_string(areas);
    const std::string right = "Select 1 to " + std::to_string(highest);
    constexpr std::size_t Widest = 64;
    const std::size_t blanks = std::min<std::size_t>(19, Widest - left.size() - right.size());
    return left + std::string(blanks, ' ') + right;
}

// Asks until the operator enters an area number from 1 to `areas` + 1 and returns it. A
// rejected answer draws the box again with an empty field.
std::int16_t AskInsertionPoint(std::int16_t areas) {
    const int highest = areas + 1;
    for (;;) {
        std::string input;
        screen::DrawShadowBox(7, 17, 76, 20, 15, 9);
        screen::PrintCentered(18, 14, 9, AreaTotalLine(areas, highest));
        screen::PrintCentered(19, 15, 9,
                              "Enter File Area Number to Start Inserting CDROM File Areas:     ");
        screen::EditAnswer(input, 19, 69, 73, runtime::LastKey, screen::AnswerEnd::Enter,
                           screen::Question::InsertAt);
        const auto value = WholeNumberValue(screen::TrimTrailing(input));
        if (value && *value >= 1 && *value <= highest) return *value;
    }
}

// The most old records moved as one operation: 1 MiB of them.
constexpr std::uint32_t MostRecordsMoved = (std::uint32_t{1} << 20) / FileAreaRecordLength;

// The progress bar of the insertion, over `total` records, drawn once per percentage: showing
// the same one again draws the same cells. Old records move in blocks that end where the
// percentage changes, so that the bar is drawn after the same records as when each moved
// alone, a failure in a block included.
class InsertionProgress {
  public:
    explicit InsertionProgress(int total) : total_(total) {}

    // How many records can be written before the bar changes: `most` at most, and at least 1.
    std::uint32_t BeforeNextChange(std::uint32_t most) const {
        if (total_ == 0) return most;
        // The first record shows the bar; after it, the first record of the next percentage.
        const long next = shown_ < 0 ? 1 : ((shown_ + 1) * total_ + 99) / 100;
        return static_cast<std::uint32_t>(std::min<long>(most, next - written_));
    }

    void Written(std::uint32_t records) {
        written_ += records;
        if (total_ == 0) return;
        if (const long percent = 100L * written_ / total_; percent != shown_) {
            shown_ = percent;
            screen::ShowProgress(static_cast<int>(written_), total_);
        }
    }

  private:
    long total_;
    long written_ = 0;
    long shown_ = -1;  // the percentage last shown
};

}  // namespace

void InsertFileAreas(recovery::DiskUpdate& update) {
    platform::Con().ShowCursor(false);
    PrepareAreaWorkFile();
    CopyAreaList();

    RecordFile& source = update.LiveAreaFile(FileAreaRecordLength);
    RecordFile& target = OpenAreaWorkFile(update);
    AreaCount = CountSourceRecords(update);

    const std::int16_t insert_at = AskInsertionPoint(AreaCount);
    runtime::InsertAt = insert_at;
    runtime::FirstNewArea = insert_at;
    runtime::LastNewArea = static_cast<std::int16_t>(insert_at - 1 + CdAreaCount);

    screen::ClearBand(17, 22);
    screen::DrawProgressScreen(17, "Updating Holvan's Farea.dat file");
    InsertionProgress progress(insert_at - 1 + CdAreaCount);
    // Old areas, records `first` to `last` of FAREA.DAT, into the new file from `number` on,
    // byte for byte.
    auto move_old = [&](std::uint32_t first, std::uint32_t last, std::uint32_t number) {
        while (first <= last) {
            const std::uint32_t count =
                progress.BeforeNextChange(std::min(last - first + 1, MostRecordsMoved));
            runtime::CopyRecords(source, first, count, target, number);
            progress.Written(count);
            first += count;
            number += count;
        }
    };

    // The old areas before the insertion point keep their numbers.
    const auto insert_number = static_cast<std::uint32_t>(insert_at);
    move_old(1, insert_number - 1, 1);

    // The CD's areas, in the order of the area list behind its header line.
    platform::TextReader list;
    runtime::OpenInput(MworkFile(bbsformat::AreaListName), list);
    std::string line;
    runtime::ReadLine(list, line);
    std::uint32_t number = insert_number;
    std::vector<std::uint32_t>& record_crcs = update.Notes.RecordCrcs;
    record_crcs.clear();
    for (int j = 1; j <= CdAreaCount; ++j) {
        line.clear();
        runtime::ReadLine(list, line);
        MakeNewAreaRecord(j, line);
        record_crcs.push_back(recovery::RecordCrc(AreaRecordBuffer));
        runtime::WriteRecord(target, number++, AreaRecordBuffer);
        progress.Written(1);
    }

    // The old areas from the insertion point on move up behind the new ones.
    move_old(insert_number, static_cast<std::uint32_t>(AreaCount), number);

    list.Close();
    runtime::Kill(MworkFile(bbsformat::AreaListName));
    runtime::ChangeDir(CdRoot);
}

}  // namespace bbsdata
