// The file area insertion on a test machine: a BBS on drive C and a CD in drive E.
#include "bbsdata/area_insertion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbsdata/file_area.h"
#include "bbsformat/paths.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "screen/edit_field.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using bbsformat::FileAreaRecordLength;
using testing_support::ReadFile;
using testing_support::WriteFile;

// An old area record that shows where it came from: every byte is its number.
std::string OldRecord(int area) {
    return std::string(FileAreaRecordLength, static_cast<char>(area));
}

std::string OldAreas(int count) {
    std::string bytes;
    for (int area = 1; area <= count; ++area) bytes += OldRecord(area);
    return bytes;
}

std::vector<std::string> Records(const std::string& bytes) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + FileAreaRecordLength <= bytes.size();
         at += FileAreaRecordLength) {
        records.push_back(bytes.substr(at, FileAreaRecordLength));
    }
    return records;
}

bbsformat::FileAreaRecord Decode(const std::string& record) {
    std::array<std::uint8_t, FileAreaRecordLength> bytes;
    std::copy(record.begin(), record.end(), bytes.begin());
    return bbsformat::DecodeFileAreaRecord(bytes);
}

class InsertFileAreasTest : public testing_support::MachineTest {
  protected:
    InsertFileAreasTest() {
        c_ = MapHardDisk('C');
        e_ = MapCdRom('E');
        mwork_ = c_ / "BBS" / "MWORK";
        fs::create_directories(mwork_);
        WriteFile(mwork_ / "USERS.SUP", "user supplement");
        runtime::BbsRoot = "C:\\BBS";
        runtime::CdRoot = "E:\\";
        runtime::StartDir = "C:\\";
        runtime::LaunchDir = "C:\\";
        runtime::VolumeTag = "15A";
        runtime::ListDir = "D:\\LISTS";
        runtime::MinSecurity = 10;
        runtime::UploadPath = "C:\\UPLOAD";
        runtime::IndexPath = "C:\\IDX";
        runtime::ArmProgramHandler(
            [this](int code) { return recovery::HandleModuleError(code, update_); });
    }
    ~InsertFileAreasTest() override { runtime::ArmProgramHandler(nullptr); }

    // A CD whose area list names `areas` areas "Area j"; CdAreaCount as the identification
    // counts them.
    void MakeCd(int areas) {
        std::string list = "Night Owl's 15A Shareware Collection\r\n";
        for (int j = 1; j <= areas; ++j) list += "Area " + std::to_string(j) + "\r\n";
        WriteFile(e_ / "NIGHT" / "TEXT" / "DIR0", list);
        runtime::CdAreaCount = static_cast<std::int16_t>(areas);
    }

    // Runs the insertion with `keys` typed, and the commit that puts the new file in place as
    // the disk loop does; true when the run was ended by a failure.
    bool Run(std::string_view keys) {
        keys_.Type(keys);
        return runtime::RunMainLine([this] {
            bbsdata::InsertFileAreas(update_);
            recovery::CommitBbsUpdate(update_);
        });
    }

    fs::path c_, e_, mwork_;
    recovery::DiskUpdate update_;
};

TEST_F(InsertFileAreasTest, NewAreasStandAtTheInsertionPoint) {
    struct Case {
        int areas;   // A
        int insert;  // I
        int added;   // N
    };
    const Case cases[] = {{0, 1, 3}, {5, 1, 2}, {5, 6, 2}, {10, 4, 5}, {3, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "A=" << c.areas << " I=" << c.insert << " N=" << c.added);
        runtime::Backups = {};
        fs::remove(mwork_ / "FAREA.OLD");
        WriteFile(mwork_ / "FAREA.DAT", OldAreas(c.areas));
        MakeCd(c.added);
        ASSERT_FALSE(Run(std::to_string(c.insert) + "\r"));

        EXPECT_EQ(runtime::AreaCount, c.areas);
        EXPECT_EQ(runtime::InsertAt, c.insert);
        EXPECT_EQ(runtime::FirstNewArea, c.insert);
        EXPECT_EQ(runtime::LastNewArea, c.insert - 1 + c.added);
        EXPECT_TRUE(runtime::Backups.FareaSaved);
        EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), OldAreas(c.areas));
        EXPECT_FALSE(fs::exists(mwork_ / "TEMP.LST"));
        EXPECT_FALSE(fs::exists(mwork_ / "FAREA.NEW"));
        EXPECT_FALSE(fs::exists(mwork_ / "ZAPOK.JNL"));

        const std::string bytes = ReadFile(mwork_ / "FAREA.DAT");
        ASSERT_EQ(bytes.size(), FileAreaRecordLength * (c.areas + c.added));
        const auto records = Records(bytes);
        for (int r = 1; r <= c.areas + c.added; ++r) {
            SCOPED_TRACE(r);
            const std::string& record = records[r - 1];
            if (r < c.insert) {
                EXPECT_EQ(record, OldRecord(r));
            } else if (r < c.insert + c.added) {
                const int j = r - c.insert + 1;
                const auto area = Decode(record);
                EXPECT_EQ(area.Title, "Area " + std::to_string(j));
                EXPECT_EQ(area.FilesPath, "E:\\" + bbsformat::AreaDirName(j));
                EXPECT_EQ(area.SecurityLevel, 10);
            } else {
                EXPECT_EQ(record, OldRecord(r - c.added));
            }
        }
        // The drive of StartDir is current; the CD drive is back at its root.
        EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
        ASSERT_TRUE(fs_.SelectDrive('E').ok());
        EXPECT_EQ(fs_.CurrentDirectory(), "E:\\");
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
    }
}

TEST_F(InsertFileAreasTest, PromptShowsTheAreasAndTheRange) {
    WriteFile(mwork_ / "FAREA.DAT", OldAreas(10));
    MakeCd(1);
    ASSERT_FALSE(Run("11\r"));
    ASSERT_FALSE(keys_.ScreensAtKeyWaits().empty());
    const platform::ScreenPicture& prompt = keys_.ScreensAtKeyWaits().front();
    const std::string totals = "Total Current File Areas: 10                   Select 1 to 11";
    const std::string question = "Enter File Area Number to Start Inserting CDROM File Areas:     ";
    EXPECT_NE(prompt.Text(18).find(totals), std::string::npos) << prompt.Text(18);
    EXPECT_NE(prompt.Text(19).find(question), std::string::npos) << prompt.Text(19);
    const int totals_at = static_cast<int>(prompt.Text(18).find(totals)) + 1;
    EXPECT_EQ(prompt.At(18, totals_at).attribute, platform::Console::AttributeOf(14, 9));
    const int question_at = static_cast<int>(prompt.Text(19).find(question)) + 1;
    EXPECT_EQ(prompt.At(19, question_at).attribute, platform::Console::AttributeOf(15, 9));
    EXPECT_EQ(prompt.At(19, 69).attribute, platform::Console::AttributeOf(0, 7));

    // The progress screen of the update is what stays.
    EXPECT_NE(ScreenText(18).find("Updating Holvan's Farea.dat file"), std::string::npos);
}

// Five-digit counts take blanks from the middle of the line, which stays inside its box with a
// blank on each side (the frame check of every key wait sees the rest).
TEST_F(InsertFileAreasTest, APromptForThirtyThousandAreasStaysInsideItsBox) {
    WriteFile(mwork_ / "FAREA.DAT", std::string(30000 * 1280, 'a'));
    MakeCd(1);
    ASSERT_FALSE(Run("30001\r"));
    const platform::ScreenPicture& prompt = keys_.ScreensAtKeyWaits().front();
    EXPECT_EQ(prompt.Text(18, 8, 74),
              " Total Current File Areas: 30000                Select 1 to 30001  ");
}

TEST_F(InsertFileAreasTest, IncompleteLastRecordIsDropped) {
    WriteFile(mwork_ / "FAREA.DAT", OldAreas(2) + std::string(100, 'x'));
    MakeCd(1);
    ASSERT_FALSE(Run("2\r"));
    EXPECT_EQ(runtime::AreaCount, 2);
    const auto records = Records(ReadFile(mwork_ / "FAREA.DAT"));
    ASSERT_EQ(ReadFile(mwork_ / "FAREA.DAT").size(), 3 * FileAreaRecordLength);
    EXPECT_EQ(records[0], OldRecord(1));
    EXPECT_EQ(Decode(records[1]).Title, "Area 1");
    EXPECT_EQ(records[2], OldRecord(2));
}

TEST_F(InsertFileAreasTest, AnswersAreReadAsNumbersAndRejectedOutsideTheRange) {
    // With 20 areas the range is 1 to 21. After a rejected answer "&H3" is typed: in an
    // emptied field it reads as 3; behind any left-over text it would not.
    struct Case {
        std::string typed;
        int insert_at;  // 3 when the answer was rejected
    };
    const Case cases[] = {
        {"0", 3},     {"-1", 3},    {"abc", 3}, {"", 3},    {"22", 3},    {"99999", 3},
        {"40000", 3}, {"1E9", 3},   {"2.5", 2}, {"3.5", 4}, {" 7", 7},    {"7x", 7},
        {"1 2", 12},  {"&H10", 16}, {"21", 21}, {"1", 1},   {"20.5", 20}, {"21.4", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.typed + "\"");
        runtime::Backups = {};
        fs::remove(mwork_ / "FAREA.OLD");
        WriteFile(mwork_ / "FAREA.DAT", OldAreas(20));
        MakeCd(1);
        keys_.Type(c.typed + "\r");
        if (c.insert_at == 3) keys_.Type("&H3\r");
        ASSERT_FALSE(Run(""));
        EXPECT_EQ(runtime::InsertAt, c.insert_at);
        EXPECT_EQ(keys_.KeysLeft(), 0u);
        EXPECT_EQ(Decode(Records(ReadFile(mwork_ / "FAREA.DAT"))[c.insert_at - 1]).Title, "Area 1");
    }
}

TEST_F(InsertFileAreasTest, FieldLeftWithAnotherKeyIsEditedOnUntilEnter) {
    WriteFile(mwork_ / "FAREA.DAT", OldAreas(5));
    MakeCd(1);
    keys_.Type("4");
    keys_.PressCode(screen::KeyTab);
    keys_.PressCode(screen::KeyUp);
    ASSERT_FALSE(Run("\r"));
    EXPECT_EQ(runtime::InsertAt, 4);
}

TEST_F(InsertFileAreasTest, FailureAfterTheBackupPutsFareaDatBack) {
    // DIR0 names two areas but the CD was counted with three: reading the third area line
    // fails (62, input past end of file), a failure without a message of its own.
    const std::string old_areas = OldAreas(4);
    WriteFile(mwork_ / "FAREA.DAT", old_areas);
    MakeCd(2);
    runtime::CdAreaCount = 3;
    EXPECT_TRUE(Run("2\r ")) << "the run ends";

    const auto& waits = keys_.ScreensAtKeyWaits();
    ASSERT_FALSE(waits.empty());
    EXPECT_NE(waits.back().Text(18).find("Error #62"), std::string::npos);
    EXPECT_NE(waits.back().Text(19).find("Old Files were Restored"), std::string::npos);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), old_areas);
    EXPECT_FALSE(fs::exists(mwork_ / "FAREA.OLD"));
    EXPECT_FALSE(fs::exists(mwork_ / "FAREA.NEW"));
    EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), "user supplement");
}

TEST_F(InsertFileAreasTest, CdDriveThatIsNotReadyGivenUpPutsFareaDatBack) {
    // The CD is taken out: entering NIGHT\TEXT fails with 71 after FAREA.DAT has become
    // FAREA.OLD; the operator gives the retry up with Esc.
    const std::string old_areas = OldAreas(3);
    WriteFile(mwork_ / "FAREA.DAT", old_areas);
    MakeCd(1);
    fs::remove_all(e_);
    keys_.PressCode(screen::KeyEscape);
    EXPECT_TRUE(Run(""));
    const auto& waits = keys_.ScreensAtKeyWaits();
    ASSERT_FALSE(waits.empty());
    EXPECT_NE(waits.back().Text(18).find("Floppy Disk Drives Can NOT be used!"), std::string::npos);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), old_areas);
    EXPECT_FALSE(fs::exists(mwork_ / "FAREA.OLD"));
}

TEST_F(InsertFileAreasTest, FailureBeforeTheSecondDisksInsertionChangesNothing) {
    WriteFile(mwork_ / "FAREA.DAT", OldAreas(2));
    MakeCd(2);
    ASSERT_FALSE(Run("3\r"));
    const std::string after_first = ReadFile(mwork_ / "FAREA.DAT");

    // The next disk's pass forgets the backups of the first; then counting FAREA.DAT fails
    // with a number that has no message of its own.
    runtime::Backups = {};
    keys_.Type(" ");
    EXPECT_TRUE(runtime::RunMainLine(
        [] { runtime::Perform([] { return platform::Status::Error(70, "locked by a node"); }); }));
    EXPECT_NE(keys_.ScreensAtKeyWaits().back().Text(19).find("Old Files were Restored"),
              std::string::npos);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), after_first);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), OldAreas(2));
}

}  // namespace
