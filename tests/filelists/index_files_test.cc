/*
 * Checks the step that writes the index file of each new file area, against a hard disk C and a CD
 * drive E that live in a temporary folder and can be told to fail. A test lays out FAREA.DAT and
 * the CD's area directories, then sets its faults and types its keys in advance, because
 * CreateIndexFiles runs to its end within one call. The step is told its drives and the range of
 * new areas through globals in runtime. Afterwards the test compares the index files, the record
 * of file opens, or the screens captured at each key wait.
 */
#include "filelists/index_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbsdata/file_area.h"
#include "bbsformat/paths.h"
#include "recovery/disk_update.h"
#include "runtime/state.h"
#include "support/attributes.h"
#include "support/faulty_drive.h"
#include "support/machine.h"

namespace {

using namespace testing_support::attributes;

using testing_support::DriveOperation;
using testing_support::FaultyDrive;
using testing_support::ReadFile;
using testing_support::WriteFile;

// An index record: LeadWord 0, then the name, a NUL and blanks to 13 bytes.
// True when `text` stands on `row` of `screen`.
bool Shows(const platform::ScreenPicture& screen, int row, const std::string& text) {
    return screen.Text(row).find(text) != std::string::npos;
}

// The length given for the leading NULs is needed: without it the string would end before the
// first one. SHORT gives 2 + 5 + 1 bytes and 7 blanks; ABCDEFGH.ZIP gives 2 + 12 + 1 = 15 and
// none. An empty name, the record of an empty area, is 3 NULs and 12 blanks.
std::string Record(const std::string& name) {
    std::string record("\0\0", 2);
    record += name;
    if (name.size() < 13) record.push_back('\0');
    record.resize(15, ' ');
    return record;
}

class CreateIndexFilesTest : public testing_support::MachineTest {
  protected:
    // The update of the disk under test, as the disk loop hands it on.
    recovery::DiskUpdate update_;

    CreateIndexFilesTest()
        : hard_disk_(testing_support::MapFaultyDrive(fs_, 'C', temp_ / "C")),
          cd_(testing_support::MapFaultyDrive(fs_, 'E', temp_ / "E", true)) {
        runtime::BbsRoot = "C:\\BBS";
        runtime::CdRoot = "E:\\";
        std::filesystem::create_directories(temp_ / "C" / "BBS" / "MWORK");
        std::filesystem::create_directories(temp_ / "C" / "IDX");
    }

    // FAREA.DAT with one record per index path; the areas from `first_new` on are new.
    void WriteAreas(const std::vector<std::string>& index_paths, int first_new) {
        // A path's place in the list, counted from 1, is its area number, and the last path is
        // always the last new area. With 3 paths and first_new 2, areas 2 and 3 are new; first_new
        // one past the count leaves no new area.
        std::string bytes;
        for (const std::string& path : index_paths) {
            bbsformat::FileAreaRecord record;
            record.Title = "An area";
            record.IndexFilePath = path;
            std::array<std::uint8_t, bbsformat::FileAreaRecordLength> encoded;
            bbsformat::EncodeFileAreaRecord(record, encoded);
            bytes.append(encoded.begin(), encoded.end());
        }
        WriteFile(Farea(), bytes);
        runtime::FirstNewArea = static_cast<std::int16_t>(first_new);
        runtime::LastNewArea = static_cast<std::int16_t>(index_paths.size());
    }

    // The CD directory of an area with the given files.
    void MakeAreaDir(const std::string& dir, const std::vector<std::string>& files) {
        std::filesystem::create_directories(temp_ / "E" / dir);
        for (const std::string& file : files) WriteFile(temp_ / "E" / dir / file, "file");
    }

    std::filesystem::path Farea() const { return temp_ / "C" / "BBS" / "MWORK" / "FAREA.DAT"; }
    std::filesystem::path Index(const std::string& name) const {
        return temp_ / "C" / "IDX" / name;
    }
    // Entry i is the screen as it stood when the key numbered i, counted from 0, was waited for;
    // the size is the number of waits.
    const std::vector<platform::ScreenPicture>& Waits() const { return keys_.ScreensAtKeyWaits(); }

    FaultyDrive& hard_disk_;
    FaultyDrive& cd_;
};

// Names are given unsorted and expected sorted, the subdirectory gets no record, and the empty
// area gets one record with an empty name. Area 1 lies before the first new area, so its index is
// not made.
TEST_F(CreateIndexFilesTest, WritesOneRecordPerFileOfEachNewArea) {
    MakeAreaDir("001A", {"README.TXT", "ABCDEFGH.ZIP", "SHORT"});
    std::filesystem::create_directories(temp_ / "E" / "001A" / "SUBDIR");
    MakeAreaDir("002A", {});
    WriteAreas({"C:\\IDX\\OLD.IDX", "C:\\IDX\\001A.017", "C:\\IDX\\002A.017"}, 2);
    const std::string farea = ReadFile(Farea());
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\BBS").ok());

    filelists::CreateIndexFiles(update_);

    EXPECT_EQ(ReadFile(Index("001A.017")),
              Record("ABCDEFGH.ZIP") + Record("README.TXT") + Record("SHORT"));
    EXPECT_EQ(ReadFile(Index("002A.017")), Record(""));
    EXPECT_FALSE(std::filesystem::exists(Index("OLD.IDX")));
    EXPECT_EQ(ReadFile(Farea()), farea);
    EXPECT_EQ(ScreenText(18, 23, 57), "Creating Index Files for File Areas");
    // The BBS drive is left at its root, the CD in the last area's directory.
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
    ASSERT_TRUE(fs_.SelectDrive('E').ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "E:\\002A");
}

TEST_F(CreateIndexFilesTest, FilesAreHeldAgainstOtherProgramsWhileWritten) {
    MakeAreaDir("001A", {"A.ZIP"});
    WriteAreas({"C:\\IDX\\001A.017"}, 1);
    filelists::CreateIndexFiles(update_);
    // The third is the reading of the index file written, for the history of the disk.
    ASSERT_EQ(hard_disk_.Opens().size(), 3u);
    EXPECT_EQ(hard_disk_.Opens()[0].name, "FAREA.DAT");
    EXPECT_EQ(hard_disk_.Opens()[0].sharing, platform::Sharing::Exclusive);
    // The index file is a new file, written under its work name.
    EXPECT_EQ(hard_disk_.Opens()[1].name, "001A.$$$");
    EXPECT_EQ(hard_disk_.Opens()[1].mode, platform::OpenMode::CreateNew);
    EXPECT_EQ(hard_disk_.Opens()[1].sharing, platform::Sharing::DenyWrite);
}

TEST_F(CreateIndexFilesTest, OldLongerIndexIsCutToTheNewRecords) {
    MakeAreaDir("001A", {"A.ZIP", "B.ZIP", "C.ZIP"});
    // Five old records, 75 bytes, against three new ones, 45: any x left behind would show that
    // the old file was written over but not cut. The second run goes down to one record, 15 bytes.
    WriteFile(Index("001A.017"), std::string(5 * 15, 'x'));
    WriteAreas({"C:\\IDX\\001A.017"}, 1);
    filelists::CreateIndexFiles(update_);
    EXPECT_EQ(ReadFile(Index("001A.017")), Record("A.ZIP") + Record("B.ZIP") + Record("C.ZIP"));

    std::filesystem::remove_all(temp_ / "E" / "001A");
    MakeAreaDir("001A", {});
    filelists::CreateIndexFiles(update_);
    EXPECT_EQ(ReadFile(Index("001A.017")), Record(""));
}

TEST_F(CreateIndexFilesTest, NoNewAreasTouchNoIndexFile) {
    // One area in the file and first_new 2 give the empty range 2 to 1.
    WriteAreas({"C:\\IDX\\001A.017"}, 2);
    filelists::CreateIndexFiles(update_);
    EXPECT_TRUE(std::filesystem::is_empty(temp_ / "C" / "IDX"));
    EXPECT_EQ(ScreenText(18, 23, 57), "Creating Index Files for File Areas");
    // Row 20 carries the percentage when areas are indexed, so it must stay blank here.
    for (int column = 11; column <= 70; ++column) {
        EXPECT_EQ(console_.At(20, column), (platform::Cell{' ', BlackOnGrey})) << column;
    }
}

TEST_F(CreateIndexFilesTest, AreasPastTheSixtiethAreIndexedToo) {
    std::vector<std::string> paths;
    for (int n = 1; n <= 61; ++n) {
        const std::string dir = bbsformat::AreaDirName(n);
        // Each area holds a file named after its own number, so an index made from the wrong
        // directory would not match.
        MakeAreaDir(dir, {"F" + std::to_string(n) + ".TXT"});
        paths.push_back("C:\\IDX\\" + dir + ".017");
    }
    WriteAreas(paths, 1);
    filelists::CreateIndexFiles(update_);
    for (int n = 1; n <= 61; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ReadFile(Index(bbsformat::AreaDirName(n) + ".017")),
                  Record("F" + std::to_string(n) + ".TXT"));
    }
    EXPECT_EQ(ScreenText(20, 38, 42), " 100%");
}

TEST_F(CreateIndexFilesTest, FourDeviceErrorsAreEachShownAndRetried) {
    MakeAreaDir("001A", {"A.ZIP"});
    WriteAreas({"C:\\IDX\\001A.017"}, 1);
    // Four failures stay under the limit of five: each is shown with its count and retried after a
    // key, and the fifth open succeeds.
    hard_disk_.Fail(DriveOperation::Open, platform::DeviceIoError, 4, "001A.$$$");
    keys_.Type("1234");
    filelists::CreateIndexFiles(update_);

    EXPECT_EQ(ReadFile(Index("001A.017")), Record("A.ZIP"));
    ASSERT_EQ(Waits().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Shows(Waits()[i], 12, "Drive Not Ready!"));
        EXPECT_TRUE(Shows(Waits()[i], 13, "Errors Count = " + std::to_string(i + 1)));
        EXPECT_TRUE(Shows(Waits()[i], 14, "Hit Any Key to Continue"));
    }
    // The status box of the disk that the error box covered is back.
    EXPECT_NE(ScreenText(13).find("Zapok will now update all other Holvan's Files"),
              std::string::npos);
}

TEST_F(CreateIndexFilesTest, FifthDeviceErrorGivesUpAlsoAcrossRestarts) {
    MakeAreaDir("001A", {"A.ZIP"});
    MakeAreaDir("002A", {"B.ZIP"});
    WriteAreas({"C:\\IDX\\001A.017", "C:\\IDX\\002A.017"}, 1);
    // Two device errors, a failure that restarts the step, then three more device errors.
    hard_disk_.Fail(DriveOperation::Open, platform::DeviceIoError, 2, "002A.$$$");
    // The last argument is how many opens of that name go before: opens 1 and 2 fail as device
    // errors, 3 by access, and 4 to 6 as device errors again.
    hard_disk_.Fail(DriveOperation::Open, platform::PathFileAccessError, 1, "002A.$$$", 2);
    hard_disk_.Fail(DriveOperation::Open, platform::DeviceIoError, 3, "002A.$$$", 3);
    // Seven keys for seven boxes: six failures and the notice that the step gives up.
    keys_.Type("1234567");
    filelists::CreateIndexFiles(update_);

    EXPECT_EQ(keys_.KeysLeft(), 0u);
    ASSERT_EQ(Waits().size(), 7u);
    EXPECT_TRUE(Shows(Waits()[2], 18, "Can NOT Write to a READ ONLY Disk!"));
    // The restart after the third box did not reset the count: 2 device errors before it and 3
    // after it make 5.
    EXPECT_TRUE(Shows(Waits()[5], 13, "Errors Count = 5"));
    const platform::ScreenPicture& last = Waits()[6];
    EXPECT_TRUE(Shows(last, 17, "Zapok is having too many"));
    EXPECT_TRUE(Shows(last, 18, "Errors Reading this Drive!"));
    EXPECT_TRUE(Shows(last, 19, "Aborting this Operation!"));
    EXPECT_TRUE(Shows(last, 20, "Hit Any Key to Continue"));
    // The first area's index stays; the second was never opened.
    EXPECT_EQ(ReadFile(Index("001A.017")), Record("A.ZIP"));
    EXPECT_FALSE(std::filesystem::exists(Index("002A.017")));
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
    ASSERT_TRUE(fs_.SelectDrive('E').ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "E:\\");
}

// Each case on a fresh machine, with two new areas whose index files are to be made.
class CreateIndexFilesRestartTest : public CreateIndexFilesTest {
  protected:
    CreateIndexFilesRestartTest() {
        MakeAreaDir("001A", {"A.ZIP"});
        MakeAreaDir("002A", {"B.ZIP"});
        WriteAreas({"C:\\IDX\\001A.017", "C:\\IDX\\002A.017"}, 1);
    }
};

TEST_F(CreateIndexFilesRestartTest, AFailureRestartsTheStep) {
    // A BBS node holds FAREA.DAT for a moment: a key starts the step again.
    hard_disk_.Fail(DriveOperation::Open, platform::PermissionDenied, 1, "FAREA.DAT");
    keys_.Type(" ");
    filelists::CreateIndexFiles(update_);
    ASSERT_EQ(Waits().size(), 1u);
    EXPECT_TRUE(Shows(Waits()[0], 18, "Error #70"));
    EXPECT_EQ(ReadFile(Index("001A.017")), Record("A.ZIP"));
    EXPECT_EQ(ReadFile(Index("002A.017")), Record("B.ZIP"));
}

// ... and says why below the number, as the drive of a refused image does.
TEST_F(CreateIndexFilesRestartTest, ADiskNotReadyHasNoMessageOfItsOwnInThisStep) {
    hard_disk_.Fail(DriveOperation::Open, platform::DiskNotReady, 1, "FAREA.DAT");
    keys_.Type(" ");
    filelists::CreateIndexFiles(update_);
    ASSERT_EQ(Waits().size(), 1u);
    EXPECT_TRUE(Shows(Waits()[0], 18, "Error #71"));
    EXPECT_TRUE(Shows(Waits()[0], 19, "failure made by the test"));
    EXPECT_TRUE(Shows(Waits()[0], 20, "Hit Any Key to Continue"));
}

// The fault is in listing the directory, not in opening a file. No retry is offered, so one key
// closes the only box; the index already made for 001A stays, and neither a finished nor a work
// file is left for 002A.
TEST_F(CreateIndexFilesRestartTest, ADamagedAreaDirectoryGivesTheStepUpAtOnce) {
    cd_.Fail(DriveOperation::List, platform::DiskMediaError, -1, "002A");
    // The tally is a global into which the step writes its cause of failure; it is cleared so that
    // what is read below comes from this run.
    runtime::Disks = runtime::DiskTally{};
    keys_.Type(" ");
    filelists::CreateIndexFiles(update_);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    ASSERT_EQ(Waits().size(), 1u);
    EXPECT_TRUE(Shows(Waits()[0], 18, "The CD Image is Damaged at E:\\002A!"));
    EXPECT_TRUE(Shows(Waits()[0], 19, "failure made by the test"));
    EXPECT_TRUE(Shows(Waits()[0], 20, "No Retry can Mend it: the Index Files are NOT all Made."));
    EXPECT_TRUE(runtime::Disks.gave_up);
    EXPECT_EQ(runtime::Disks.failure.cause,
              "the index file step gave up: the CD image is damaged at E:\\002A");
    EXPECT_EQ(ReadFile(Index("001A.017")), Record("A.ZIP"));
    EXPECT_FALSE(std::filesystem::exists(Index("002A.017")));
    EXPECT_FALSE(std::filesystem::exists(Index("002A.$$$")));
}

TEST_F(CreateIndexFilesRestartTest, EscGivesUpAFailureThatComesBackOnEveryRestart) {
    // An area directory that the CD does not hold fails on every restart.
    std::filesystem::remove_all(temp_ / "E" / "002A");
    // The first space restarts the step, Esc at the second failure gives it up, and the last space
    // closes the box that says so.
    keys_.Type(" \x1b ");
    filelists::CreateIndexFiles(update_);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    ASSERT_EQ(Waits().size(), 3u);
    EXPECT_TRUE(Shows(Waits()[0], 18, "Device Unavailable!"));
    EXPECT_TRUE(Shows(Waits()[1], 18, "Device Unavailable!"));
    EXPECT_TRUE(Shows(Waits()[2], 19, "Aborting this Operation!"));
}

}  // namespace
