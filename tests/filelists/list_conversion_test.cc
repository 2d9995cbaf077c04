#include "filelists/list_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "runtime/state.h"
#include "support/attributes.h"
#include "support/faulty_drive.h"
#include "support/machine.h"

namespace {

using namespace testing_support::attributes;

using runtime::LastKey;
using runtime::ListDir;
using testing_support::DriveOperation;
using testing_support::FaultyDrive;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The CD list of area n, and its conversion.
std::string CdList(int n) {
    // The name is padded to 14 columns here but to 15 in BinaryList, so the conversion has to move
    // the rest of the line one column right. The name must not exceed 14 characters, or the
    // unsigned subtraction wraps round.
    const std::string name = "AREA" + std::to_string(n) + ".ZIP";
    return name + std::string(14 - name.size(), ' ') + "   1024  01-02-93  Files of area " +
           std::to_string(n) + "\r\n";
}
std::string BinaryList(int n) {
    const std::string name = "AREA" + std::to_string(n) + ".ZIP";
    std::string line = name + std::string(15 - name.size(), ' ') +
                       "   1024  01-02-93  Files of area " + std::to_string(n);
    // Pads the line to 76 characters, to which the line end adds two. For area 1 the text ends at
    // 49, so 27 blanks follow.
    line.resize(76, ' ');
    return line + "\r\n";
}

class ConvertFileListsTest : public testing_support::MachineTest {
  protected:
    // The update of the disk under test, as the disk loop hands it on.
    recovery::DiskUpdate update_;

    ConvertFileListsTest()
        : hard_disk_(testing_support::MapFaultyDrive(fs_, 'C', temp_ / "C")),
          cd_(testing_support::MapFaultyDrive(fs_, 'E', temp_ / "E", true)) {
        runtime::CdRoot = "E:\\";
        runtime::StartDir = "C:\\";
        runtime::VolumeTag = "017";
    }

    // Sets the number of areas together with the files DIR1 to DIRn, since the conversion goes by
    // the count. With a count of 0 the TEXT directory still exists but gets no list.
    void MakeLists(int count) {
        runtime::CdAreaCount = static_cast<std::int16_t>(count);
        std::filesystem::create_directories(temp_ / "E" / "NIGHT" / "TEXT");
        for (int n = 1; n <= count; ++n) {
            WriteFile(temp_ / "E" / "NIGHT" / "TEXT" / ("DIR" + std::to_string(n)), CdList(n));
        }
    }

    std::filesystem::path ListPath(int n) const {
        return temp_ / "C" / "NOP017" / ("QOR" + std::to_string(n) + ".017");
    }

    // Every list from 1 to count converted in C:\NOP017.
    void ExpectListsConverted(int count) {
        // ListDir is checked along with the files because it must name the directory that was
        // chosen, with the drive letter in upper case whichever way it was typed.
        EXPECT_EQ(ListDir, "C:\\NOP017");
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(ReadFile(ListPath(n)), BinaryList(n));
        }
    }

    const std::vector<platform::ScreenPicture>& Waits() const { return keys_.ScreensAtKeyWaits(); }

    // The first screen from wait `from` on that shows a failure's "Hit Any Key to Continue".
    const platform::ScreenPicture* FailureScreen(std::size_t from) const {
        for (std::size_t i = from; i < Waits().size(); ++i) {
            if (Waits()[i].Text(20, 29, 51) == "Hit Any Key to Continue") return &Waits()[i];
        }
        return nullptr;
    }

    FaultyDrive& hard_disk_;
    FaultyDrive& cd_;
};

TEST_F(ConvertFileListsTest, ConvertsEveryListIntoTheNewListDirectory) {
    MakeLists(3);
    ASSERT_TRUE(fs_.SelectDrive('E').ok());
    keys_.Type("c\r");
    filelists::ConvertFileLists(update_);

    EXPECT_EQ(LastKey, 13);
    ExpectListsConverted(3);
    EXPECT_FALSE(std::filesystem::exists(ListPath(4)));
    // StartDir's drive is current again; the CD is left at its root.
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
    ASSERT_TRUE(fs_.SelectDrive('E').ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "E:\\");
}

TEST_F(ConvertFileListsTest, PromptRefusesFloppiesAndOtherCharacters) {
    struct Case {
        const char* answer;
        bool floppy;
    } cases[] = {{"a", true}, {"B", true}, {"5", false}, {"*", false}, {"", false}};
    std::filesystem::create_directories(temp_ / "C" / "WORK");
    runtime::StartDir = "C:\\WORK";
    MakeLists(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ListDir = "D:\\KEPT";
        const std::size_t waits = Waits().size();
        keys_.Type(std::string(c.answer) + "\r");
        if (c.floppy) keys_.Type(" ");
        keys_.Type("\x1b");
        filelists::ConvertFileLists(update_);

        EXPECT_EQ(LastKey, 27);
        EXPECT_EQ(ListDir, "D:\\KEPT");
        EXPECT_FALSE(std::filesystem::exists(temp_ / "C" / "NOP017"));
        bool floppy_shown = false;
        for (std::size_t i = waits; i < Waits().size(); ++i) {
            if (Waits()[i].Text(18).find("Floppy Disk Drives Can NOT be used!") !=
                std::string::npos) {
                floppy_shown = true;
                EXPECT_EQ(Waits()[i].At(18, 23).attribute, BlinkingWhiteOnRed);
                EXPECT_EQ(Waits()[i].Text(20, 29, 51), "Hit Any Key to Continue");
            }
        }
        EXPECT_EQ(floppy_shown, c.floppy);
        if (c.floppy) {
            EXPECT_EQ(fs_.CurrentDirectory(), "C:\\WORK");
        }
    }
    // Esc leaves the prompt on the screen.
    EXPECT_EQ(ScreenText(12, 10, 47), "Zapok will now create NOP017 directory");
    EXPECT_EQ(console_.At(12, 32).attribute, YellowOnBlue);
    EXPECT_EQ(ScreenText(14, 10, 60), "Enter the Drive Letter to create this directory on:");
}

TEST_F(ConvertFileListsTest, ExistingListDirectoryIsReportedAndItsListsOverwritten) {
    MakeLists(2);
    WriteFile(ListPath(1), "old list");
    WriteFile(ListPath(9), "list of an earlier disk");
    // A failure keeps the report on the screen until its key.
    cd_.Fail(DriveOperation::Open, platform::FileNotFound, 1, "DIR2");
    keys_.Type("C\r \x1b");
    filelists::ConvertFileLists(update_);
    const platform::ScreenPicture* failure = FailureScreen(0);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->Text(10, 14, 67), "C:\\NOP017 already exists, copying over old file lists!");

    keys_.Type("C\r");
    filelists::ConvertFileLists(update_);
    ExpectListsConverted(2);
    EXPECT_EQ(ReadFile(ListPath(9)), "list of an earlier disk");
}

TEST_F(ConvertFileListsTest, ZeroAreasStillCreateTheDirectory) {
    MakeLists(0);
    keys_.Type("C\r");
    filelists::ConvertFileLists(update_);
    EXPECT_EQ(LastKey, 13);
    ASSERT_TRUE(std::filesystem::is_directory(temp_ / "C" / "NOP017"));
    EXPECT_TRUE(std::filesystem::is_empty(temp_ / "C" / "NOP017"));
}

TEST_F(ConvertFileListsTest, ListsPastTheSixtiethAreConvertedToo) {
    MakeLists(62);
    keys_.Type("C\r");
    filelists::ConvertFileLists(update_);
    ExpectListsConverted(62);
}

// Each failure shows its box, and after a key and a new answer every list is written whole.
TEST_F(ConvertFileListsTest, FailureShowsItsMessageAndTheNextAnswerConvertsEveryList) {
    struct Case {
        const char* what;
        const char* first_answer;
        FaultyDrive* drive;  // the drive made to fail, if any
        DriveOperation operation;
        int code;
        const char* name;  // the file that fails
        int times;         // how many tries fail
        const char* message;
        int left, right;
        const char* why = nullptr;  // the line below the message
    } cases[] = {
        {"a missing list", "C", &cd_, DriveOperation::Open, 53, "DIR2", 1, "Error #53", 27, 54},
        // The reader tries a failed read again when asked for the line: fail both tries.
        {"a read fault on the CD", "C", &cd_, DriveOperation::Read, 57, "DIR3", 2,
         "Drive Not Ready!", 27, 54},
        {"a full disk", "C", &hard_disk_, DriveOperation::Write, 61, "QOR2.$$$", 1, "Error #61", 27,
         54},
        // Not the floppy message of the program-wide handler, and why below the number (as
        // the drive of a refused image says it), in a box as wide as that takes.
        {"a disk not ready", "C", &hard_disk_, DriveOperation::Open, 71, "QOR2.$$$", 1, "Error #71",
         27, 55, "failure made by the test"},
        {"a CD-ROM drive as target", "E", nullptr, DriveOperation::Open, 0, "", 0,
         "Can NOT Write to a READ ONLY Disk!", 22, 60},
        {"a letter without a drive", "Q", nullptr, DriveOperation::Open, 0, "", 0,
         "Device Unavailable!", 27, 54},
    };
    MakeLists(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(temp_ / "C" / "NOP017");
        WriteFile(ListPath(1), "stale list of another disk");
        if (c.drive) c.drive->Fail(c.operation, c.code, c.times, c.name);
        const std::size_t waits = Waits().size();
        keys_.Type(std::string(c.first_answer) + "\r C\r");
        filelists::ConvertFileLists(update_);

        EXPECT_EQ(keys_.KeysLeft(), 0u);
        const platform::ScreenPicture* shown = FailureScreen(waits);
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(shown->Text(18).find(c.message), std::string::npos) << shown->Text(18);
        EXPECT_EQ(shown->At(18, 40).attribute, BlinkingWhiteOnRed);
        if (c.why) {
            EXPECT_NE(shown->Text(19).find(c.why), std::string::npos) << shown->Text(19);
        }
        EXPECT_NE(shown->Text(20).find("Hit Any Key to Continue"), std::string::npos);
        // The box spans columns left to right - 1.
        EXPECT_EQ(shown->At(19, c.left).attribute, WhiteOnRed);
        EXPECT_EQ(shown->At(19, c.right - 1).attribute, WhiteOnRed);
        EXPECT_NE(shown->At(19, c.left - 1).attribute, WhiteOnRed);
        EXPECT_NE(shown->At(19, c.right).attribute, WhiteOnRed);
        // The drive question asked again stands on the work area: nothing of the conversion
        // box is left below it.
        const platform::ScreenPicture& asked = *(shown + 1);
        EXPECT_EQ(asked.Text(14, 10, 60), "Enter the Drive Letter to create this directory on:");
        for (int row = 16; row <= 22; ++row) {
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(asked.At(row, column).character, 219) << row << "," << column;
            }
        }
        EXPECT_EQ(LastKey, 13);
        ExpectListsConverted(3);
        hard_disk_.Heal();
        cd_.Heal();
    }
    EXPECT_FALSE(std::filesystem::exists(temp_ / "E" / "NOP017"));
}

TEST_F(ConvertFileListsTest, ADamagedImageEndsTheStepWithABoxThatNamesTheFile) {
    MakeLists(3);
    cd_.Fail(DriveOperation::Read, platform::DiskMediaError, -1, "DIR2");
    keys_.Type("C\r ");
    runtime::Disks = runtime::DiskTally{};
    EXPECT_FALSE(filelists::ConvertFileLists(update_));
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    EXPECT_EQ(LastKey, 13);

    // No retry is offered: the box, its key, and the step is over.
    const platform::ScreenPicture& box = Waits().back();
    const std::string lines[] = {
        "The CD Image is Damaged at E:\\NIGHT\\TEXT\\DIR2!", "failure made by the test",
        "No Retry can Mend it: this Disk is NOT Installed.", "Hit Any Key to Continue"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        const int start = (82 - static_cast<int>(lines[i].size())) / 2;
        EXPECT_EQ(box.Text(18 + i, start, start + static_cast<int>(lines[i].size()) - 1), lines[i]);
        EXPECT_EQ(box.At(18 + i, start).attribute, i == 0 ? BlinkingWhiteOnRed : YellowOnRed);
    }
    EXPECT_EQ(runtime::Disks.failure.cause, "the CD image is damaged at E:\\NIGHT\\TEXT\\DIR2");
    EXPECT_EQ(runtime::Disks.failure.status.code(), platform::DiskMediaError);
    // The list before the damaged one is in place, to be taken back when the disk ends.
    EXPECT_EQ(ReadFile(ListPath(1)), BinaryList(1));
    EXPECT_FALSE(std::filesystem::exists(ListPath(2)));
    ASSERT_EQ(update_.PlacedLists.size(), 1u);
    EXPECT_EQ(update_.PlacedLists[0].path, "C:\\NOP017\\QOR1.017");
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
    for (int row = 8; row <= 22; ++row) EXPECT_EQ(ScreenText(row), std::string(80, '\xdb'));
}

TEST_F(ConvertFileListsTest, AListThatIsReplacedIsKeptUntilTheListsAreSettled) {
    const std::filesystem::path dir = temp_ / "C" / "NOP017";
    struct Case {
        const char* what;
        bool hard_links;
        bool committed;
        const char* fail_delete;  // a list whose taking back fails
        std::map<std::string, std::string> after;
        std::string left;
    } cases[] = {
        {"not committed", true, false, nullptr, {{"QOR1.017", "old 1"}}, ""},
        {"committed",
         true,
         true,
         nullptr,
         {{"QOR1.017", BinaryList(1)}, {"QOR2.017", BinaryList(2)}},
         ""},
        {"not committed, no hard links", false, false, nullptr, {{"QOR1.017", "old 1"}}, ""},
        {"committed, no hard links",
         false,
         true,
         nullptr,
         {{"QOR1.017", BinaryList(1)}, {"QOR2.017", BinaryList(2)}},
         ""},
        {"a list that cannot be deleted",
         true,
         false,
         "QOR2.017",
         {{"QOR1.017", "old 1"}, {"QOR2.017", BinaryList(2)}},
         "the lists it wrote could not all be taken back: failure made by the test (error 75)"},
    };
    MakeLists(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        WriteFile(dir / "QOR1.017", "old 1");
        if (!c.hard_links) hard_disk_.Fail(DriveOperation::Link, platform::IllegalFunctionCall, -1);
        keys_.Type("C\r");
        update_.Begin();
        ASSERT_TRUE(filelists::ConvertFileLists(update_));
        hard_disk_.Heal();
        // Until then the list it replaced is kept beside it.
        EXPECT_EQ(ReadFile(dir / "QOR1.ZBK"), "old 1");
        ExpectListsConverted(2);

        if (c.fail_delete) hard_disk_.Fail(DriveOperation::RemoveFile, 75, -1, c.fail_delete);
        EXPECT_EQ(filelists::SettlePlacedLists(update_, c.committed), c.left);
        hard_disk_.Heal();
        std::map<std::string, std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            after[entry.path().filename().string()] = ReadFile(entry.path());
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(update_.PlacedLists.size(), c.left.empty() ? 0u : 1u);
    }
}

TEST_F(ConvertFileListsTest, ListsOfADriveGivenUpAfterAFailureGoOnceTheDiskIsCommitted) {
    const std::filesystem::path d = MapHardDisk('D');
    MakeLists(2);
    hard_disk_.Fail(DriveOperation::Write, platform::DiskFull, 1, "QOR2.$$$");
    keys_.Type("C\r D\r");
    ASSERT_TRUE(filelists::ConvertFileLists(update_));
    EXPECT_EQ(ReadFile(ListPath(1)), BinaryList(1));
    EXPECT_EQ(update_.Notes.ListDirectory, "D:\\NOP017");
    EXPECT_EQ(filelists::SettlePlacedLists(update_, true), "");
    // The areas name the lists on D; what the disk left on C is taken back, the directory it
    // made there too.
    EXPECT_FALSE(std::filesystem::exists(temp_ / "C" / "NOP017"));
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(ReadFile(d / "NOP017" / ("QOR" + std::to_string(n) + ".017")), BinaryList(n));
    }
}

// A disk that ends before its commit takes back the directory it made for its lists, unless
// something else came into it; one that stood before stays.
TEST_F(ConvertFileListsTest, TheListDirectoryTheDiskMadeGoesWhenTheDiskIsNotInstalled) {
    const std::filesystem::path dir = temp_ / "C" / "NOP017";
    MakeLists(2);
    for (const bool stood : {false, true}) {
        for (const bool other_file : {false, true}) {
            SCOPED_TRACE(std::string(stood ? "stood before" : "made") +
                         (other_file ? ", another file in it" : ""));
            std::filesystem::remove_all(dir);
            if (stood) std::filesystem::create_directory(dir);
            keys_.Type("C\r");
            update_.Begin();
            ASSERT_TRUE(filelists::ConvertFileLists(update_));
            EXPECT_EQ(update_.Notes.ListDirectory, stood ? "" : "C:\\NOP017");
            if (other_file) WriteFile(dir / "SYSOP.TXT", "the sysop's");
            EXPECT_EQ(filelists::SettlePlacedLists(update_, false), "");
            EXPECT_EQ(std::filesystem::exists(dir), stood || other_file);
            if (std::filesystem::exists(dir)) {
                EXPECT_EQ(std::filesystem::exists(dir / "QOR1.017"), false);
            }
        }
    }
}

// A list directory that cannot be made on a writable disk says what stands at its name, not
// that the disk is read-only; nothing is made, and the drive question is asked again.
TEST_F(ConvertFileListsTest, ListDirectoryThatCannotBeMadeSaysWhatStandsInTheWay) {
    const std::filesystem::path outside = temp_ / "outside";
    std::filesystem::create_directories(outside);
    struct Case {
        const char* what;
        const char* volume_tag;
        std::function<void(const std::filesystem::path&)> plant;  // at C:\NOP + the tag
        const char* message;
        const char* reason;
    } cases[] = {
        {"a volume tag DOS refuses", "1+7", nullptr, "C:\\NOP1+7 is Not a Valid DOS Name!",
         "The CD's Volume Tag Holds Characters DOS Refuses in a Name."},
        {"a tag with a question mark", "1?", nullptr, "C:\\NOP1? is Not a Valid DOS Name!",
         "The CD's Volume Tag Holds Characters DOS Refuses in a Name."},
        {"a link out of the drive", "017",
         [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside, at); },
         "C:\\NOP017 is a Link Out of Drive C!",
         "Remove it or Choose Another Drive: Zapok Changed Nothing."},
        {"a file", "017", [](const std::filesystem::path& at) { WriteFile(at, "a file"); },
         "C:\\NOP017 is a File, Not a Directory!",
         "Remove it or Choose Another Drive: Zapok Changed Nothing."},
    };
    MakeLists(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtime::VolumeTag = c.volume_tag;
        const std::filesystem::path at = temp_ / "C" / ("NOP" + std::string(c.volume_tag));
        if (c.plant) c.plant(at);
        const std::size_t waits = Waits().size();
        keys_.Type("C\r \x1b");
        filelists::ConvertFileLists(update_);

        EXPECT_EQ(LastKey, 27);
        const platform::ScreenPicture* shown = FailureScreen(waits);
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(shown->Text(18).find(c.message), std::string::npos) << shown->Text(18);
        EXPECT_NE(shown->Text(19).find(c.reason), std::string::npos) << shown->Text(19);
        EXPECT_EQ(shown->Text(18).find("READ ONLY"), std::string::npos);
        EXPECT_EQ(shown->At(18, 40).attribute, BlinkingWhiteOnRed);
        EXPECT_EQ(shown->At(19, 40).attribute, YellowOnRed);
        // The drive question again, on the bare work area.
        const platform::ScreenPicture& asked = *(shown + 1);
        EXPECT_EQ(asked.Text(14, 10, 60), "Enter the Drive Letter to create this directory on:");
        EXPECT_EQ(asked.At(18, 40).character, 219);
        // Nothing made, and what stood there is as it was.
        EXPECT_FALSE(std::filesystem::exists(temp_ / "C" / "NOP1+7"));
        EXPECT_TRUE(std::filesystem::is_empty(outside));
        if (c.plant) {
            EXPECT_FALSE(std::filesystem::is_directory(std::filesystem::symlink_status(at)));
            std::filesystem::remove(at);
        }
    }
}

}  // namespace
