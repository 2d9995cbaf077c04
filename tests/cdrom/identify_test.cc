// The CD-ROM drive prompt and the disk identification over small CD trees made here: drive C
// is the hard disk with C:\START current, drive E the CD-ROM drive.
#include "cdrom/identify.h"

#include <string>

#include "platform/console/console.h"
#include "platform/console/headless.h"
#include "platform/machine/machine.h"
#include "runtime/state.h"
#include "screen/primitives.h"
#include "support/attributes.h"
#include "support/machine.h"

namespace {

using namespace testing_support::attributes;

using runtime::CdAreaCount;
using runtime::CdRoot;
using runtime::LastKey;
using runtime::StartDir;
using runtime::StatusCode;
using runtime::VolumeTag;
using testing_support::WriteFile;

constexpr char Esc[] = "\x1b";

// Each test writes host files under cd_, queues the whole key script, runs the prompt once through
// Identify, and then reads the runtime variables, the screen cells and the keys left over.
class IdentifyTest : public testing_support::MachineTest {
  protected:
    // The folder is made on the host before ChangeDirectory, which needs it to exist. The checks
    // here are EXPECT_, since the fatal ASSERT_ forms cannot be used in a constructor.
    IdentifyTest() {
        MapHardDisk('C');
        std::filesystem::create_directories(temp_ / "C" / "START");
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        cd_ = MapCdRom('E');
        screen::DrawTitleFrame();
    }

    // The bytes go in unchanged, so callers supply the line ends themselves. A second call
    // replaces the list, which the loops over cases rely on.
    void WriteAreaList(std::string_view bytes) {
        WriteFile(cd_ / "NIGHT" / "TEXT" / "DIR0", bytes);
    }

    // The script must hold every key the call will wait for. One key short, and the call ends in
    // platform::OutOfKeys with the screen as it stood at that wait, which is how the tests look at
    // an open error box.
    void Identify(std::string_view keys) {
        keys_.Type(keys);
        cdrom::IdentifyCdDisk();
    }

    // The current directory of `letter`, leaving the current drive as it was.
    std::string CurrentDirOf(char letter) {
        // The directory is read by selecting the drive, so the drive selected before has to be put
        // back or later checks would look at the wrong one.
        const char current = fs_.CurrentDrive();
        EXPECT_TRUE(fs_.SelectDrive(letter).ok());
        std::string dir = fs_.CurrentDirectory();
        EXPECT_TRUE(fs_.SelectDrive(current).ok());
        return dir;
    }

    // True when every cell of the rows is white work area.
    bool RowsAreWorkArea(int top, int bottom) const {
        for (int row = top; row <= bottom; ++row) {
            for (int column = 1; column <= 80; ++column) {
                // The character and the attribute must both match: a blank in the right colours
                // fails too.
                if (console_.At(row, column) != platform::Cell{219, WhiteOnBlack}) return false;
            }
        }
        return true;
    }

    // Checks a red message box from `left` to `right` on rows 17 to 21 with its key prompt.
    void ExpectErrorBox(int left, int right, const std::string& message) {
        EXPECT_EQ(console_.At(17, left), (platform::Cell{218, WhiteOnRed}));
        // `right` is one past the box: for 27 and 54 the corners stand in columns 27 and 53.
        EXPECT_EQ(console_.At(17, right - 1), (platform::Cell{191, WhiteOnRed}));
        EXPECT_EQ(console_.At(21, left), (platform::Cell{192, WhiteOnRed}));
        // Centres the message on the 80 columns, counted from 1: 19 characters give (82 - 19) / 2
        // = 31, so the text fills columns 31 to 49.
        const int column = (82 - static_cast<int>(message.size())) / 2;
        EXPECT_EQ(ScreenText(18, column, column + static_cast<int>(message.size()) - 1), message);
        EXPECT_EQ(console_.At(18, column).attribute, BlinkingWhiteOnRed);
        EXPECT_EQ(ScreenText(20, 29, 51), "Hit Any Key to Continue");
        EXPECT_EQ(console_.At(20, 29).attribute, YellowOnRed);
    }

    // The host folder behind drive E; changing it changes the disk between two calls.
    std::filesystem::path cd_;
};

TEST_F(IdentifyTest, AcceptedDiskSetsTheDiskVariablesAndLeavesTheHeaderBox) {
    WriteAreaList("Night Owl's V17 CDROM\r\nArea one\r\nArea two\r\nArea three\r\n");
    Identify("e\r");

    EXPECT_EQ(LastKey, 13);
    EXPECT_EQ(StatusCode, 0);
    EXPECT_EQ(CdRoot, "E:\\");
    EXPECT_EQ(StartDir, "C:\\START");
    EXPECT_EQ(VolumeTag, "V17");
    EXPECT_EQ(CdAreaCount, 3);
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\START");
    // The CD drive's own current directory must be back at its root as well, not only the hard
    // disk's.
    EXPECT_EQ(CurrentDirOf('E'), "E:\\");

    EXPECT_EQ(ScreenText(5, 5, 35), "Installing CDROM from Drive E:\\");
    EXPECT_EQ(console_.At(5, 5).attribute, WhiteOnBlue);
    // The text starts in column 5 and its drive letter is the 29th character, so the colour
    // changes at column 33.
    EXPECT_EQ(console_.At(5, 33).attribute, YellowOnBlue);
    EXPECT_EQ(console_.At(4, 3), (platform::Cell{218, WhiteOnBlue}));
    EXPECT_TRUE(RowsAreWorkArea(12, 15));
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

// The volume is the three characters that start 12 places after the name does, in upper case: in
// "The Night Owl's V15 disk" the name starts at 5 and the volume at 17. The name is matched with
// its case. Without it the place counts as 0, which gives positions 12 to 14. The tag is set even
// when the disk is refused.
TEST_F(IdentifyTest, VolumeIsReadFromTheHeaderLine) {
    struct Case {
        const char* header;
        int status;
        const char* tag;
    };
    const Case cases[] = {
        {"Night Owl's v17", 0, "V17"},         {"The Night Owl's V15 disk", 0, "V15"},
        {"Night Owl's V12", 0, "V12"},         {"Night Owl's V 7", 0, "V 7"},
        {"Night Owl's V18", 254, "V18"},       {"Night Owl's V99 of 1999", 254, "V99"},
        {"Night Owl's V00", 253, "V00"},       {"Night Owl's", 253, ""},
        {"night owl's V17", 253, " V1"},  // not found: positions 12 to 14
        {"CDROM disk X16", 0, "X16"},     // positions 12 to 14 hold a volume
        {"Some other CDROM disk", 253, "CDR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        WriteAreaList(std::string(c.header) + "\r\nArea one\r\n");
        // A count no list can give, so a refused disk that touched the variable would show.
        CdAreaCount = -1;
        Identify("E\r");
        EXPECT_EQ(StatusCode, c.status);
        EXPECT_EQ(VolumeTag, c.tag);
        EXPECT_EQ(CdAreaCount, c.status == 0 ? 1 : -1);
        EXPECT_EQ(fs_.CurrentDirectory(), "C:\\START");
        EXPECT_EQ(CurrentDirOf('E'), "E:\\");
        EXPECT_TRUE(RowsAreWorkArea(12, 15));
    }
}

TEST_F(IdentifyTest, EveryLineAfterTheHeaderIsAnArea) {
    std::string thousand;
    for (int i = 1; i <= 1000; ++i) thousand += "Area " + std::to_string(i) + "\r\n";
    // "Area 1000" first occurs in the last line, because "Area 100" is followed by a line end. The
    // cut therefore drops exactly one area.
    const std::string nine_hundred_ninety_nine = thousand.substr(0, thousand.find("Area 1000"));
    struct Case {
        const char* name;
        std::string areas;
        int status;
        int count;
    };
    const Case cases[] = {
        {"header only", "", 0, 0},
        {"last line without line end", "One\r\nTwo", 0, 2},
        {"empty lines count", "One\r\n\r\n   \r\nFour\r\n", 0, 4},
        {"999 areas", nine_hundred_ninety_nine, 0, 999},
        {"1000 areas", thousand, 253, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAreaList("Night Owl's V16\r\n" + c.areas);
        CdAreaCount = -1;
        Identify("E\r");
        EXPECT_EQ(StatusCode, c.status);
        EXPECT_EQ(CdAreaCount, c.count);
        EXPECT_EQ(CurrentDirOf('E'), "E:\\");
    }
    // Here the header itself has no line end. The count was left at -1 by the 1000 areas, so the 0
    // comes from this call.
    WriteAreaList("Night Owl's V16");
    Identify("E\r");
    EXPECT_EQ(StatusCode, 0);
    EXPECT_EQ(CdAreaCount, 0);
}

TEST_F(IdentifyTest, FailuresShowTheirMessageAndReturnToStartDir) {
    struct Case {
        const char* name;
        const char* dir0;  // nullptr: no DIR0; "-": no NIGHT\TEXT either
        char letter;
        int left;
        int right;
        const char* message;
    };
    // A box reaches two columns past its text on both sides, but is never narrower than the key
    // prompt needs. The prompt fills 29 to 51, hence 27 and 54 for the short messages; the 27
    // characters of the Night Owl message fill 27 to 53, hence 25 and 56.
    const Case cases[] = {
        {"drive that does not exist", "", 'F', 27, 54, "Device Unavailable!"},
        {"no NIGHT\\TEXT", "-", 'E', 25, 56, "Not a Night Owl CDROM Disk!"},
        {"no DIR0", nullptr, 'E', 27, 54, "Error #53"},
        {"empty DIR0", "", 'E', 27, 54, "Error #62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(cd_ / "NIGHT");
        // The null pointer is tested first, since a std::string must not be built from it.
        if (c.dir0 == nullptr) {
            std::filesystem::create_directories(cd_ / "NIGHT" / "TEXT");
        } else if (std::string(c.dir0) != "-") {
            WriteAreaList(c.dir0);
        }
        // The exception left the box of the case before on the screen.
        screen::DrawTitleFrame();
        // The handler waits for its key after the script: the box is on the screen then.
        EXPECT_THROW(Identify(std::string(1, c.letter) + "\r"), platform::OutOfKeys);
        ExpectErrorBox(c.left, c.right, c.message);
        EXPECT_EQ(fs_.CurrentDirectory(), "C:\\START");
    }
    // A CD drive whose disk is gone is not ready: no message of its own here, and why below
    // the number, in a box as wide as that takes.
    std::filesystem::remove_all(cd_);
    EXPECT_THROW(Identify("E\r"), platform::OutOfKeys);
    const std::string why = cd_.string() + ": drive not ready";
    const int column = (82 - static_cast<int>(why.size())) / 2;
    // Four columns more than the text: a side and a space before it, a space and a side after it.
    EXPECT_EQ(ScreenText(19, column - 2, column + static_cast<int>(why.size()) + 1),
              "\xB3 " + why + " \xB3");
    EXPECT_EQ(console_.At(19, column).attribute, YellowOnRed);
    EXPECT_EQ(ScreenText(18, 36, 44), "Error #71");
    EXPECT_EQ(console_.At(18, 36).attribute, BlinkingWhiteOnRed);
    EXPECT_EQ(ScreenText(20, 29, 51), "Hit Any Key to Continue");
}

TEST_F(IdentifyTest, AfterAFailureTheKeyBringsThePromptBackForAnotherLetter) {
    WriteAreaList("Night Owl's V14\r\nArea one\r\n");
    Identify("F\r \r\x1b");  // F does not exist; the key; then nothing typed, Enter, Esc
    EXPECT_EQ(LastKey, 27);
    EXPECT_EQ(StatusCode, 0);
    EXPECT_TRUE(RowsAreWorkArea(17, 22));
    EXPECT_EQ(ScreenText(13, 19, 58), "Enter Drive letter of CD-ROM to install:");
    EXPECT_EQ(console_.At(13, 60), (platform::Cell{' ', BlackOnGrey}));  // the empty field, 0 on 7

    // The space answers the error box, the Enter after it is an empty answer, and E is then taken
    // in the same call.
    Identify("f\r \rE\r");
    EXPECT_EQ(LastKey, 13);
    EXPECT_EQ(StatusCode, 0);
    EXPECT_EQ(VolumeTag, "V14");
    EXPECT_EQ(CdAreaCount, 1);
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\START");
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

TEST_F(IdentifyTest, FloppyLettersAreRefused) {
    // No key follows the Enter, so the call stops with the box still up.
    EXPECT_THROW(Identify("a\r"), platform::OutOfKeys);
    ExpectErrorBox(21, 60, "Floppy Disk Drives Can NOT be used!");

    Identify(std::string("A\r b\r ") + Esc);  // each refusal takes a key
    EXPECT_EQ(LastKey, 27);
    EXPECT_TRUE(RowsAreWorkArea(17, 22));
    EXPECT_EQ(CdRoot, "");
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

TEST_F(IdentifyTest, OtherAnswersAskAgainWithoutAMessage) {
    WriteAreaList("Night Owl's V13\r\n");
    // An empty answer, a digit, and "[", the character right after Z in ASCII, come before the
    // valid letter.
    Identify("\r1\r[\rE\r");
    EXPECT_EQ(LastKey, 13);
    EXPECT_EQ(VolumeTag, "V13");
    EXPECT_EQ(CdRoot, "E:\\");
}

TEST_F(IdentifyTest, EscReturnsAtOnceAndChangesNothingElse) {
    // Values that this disk and the current directory would not give, so any assignment before the
    // Esc would show.
    CdRoot = "G:\\";
    StartDir = "D:\\OLD";
    VolumeTag = "V15";
    CdAreaCount = 9;
    Identify(Esc);
    EXPECT_EQ(LastKey, 27);
    EXPECT_EQ(StatusCode, 0);
    EXPECT_EQ(CdRoot, "G:\\");
    EXPECT_EQ(StartDir, "D:\\OLD");
    EXPECT_EQ(VolumeTag, "V15");
    EXPECT_EQ(CdAreaCount, 9);
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\START");
    // Esc leaves the prompt box standing, while an accepted or refused disk clears its rows.
    EXPECT_EQ(ScreenText(13, 19, 58), "Enter Drive letter of CD-ROM to install:");
    EXPECT_EQ(console_.At(13, 19).attribute, WhiteOnBlue);
    EXPECT_EQ(console_.At(12, 17), (platform::Cell{218, WhiteOnBlue}));
}

}  // namespace
