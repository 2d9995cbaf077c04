// Start-up, the program-wide error handler and the closing, through the installer's whole run.
#include "installer/startup.h"

#include <gtest/gtest.h>

#include <functional>

#include "installer/disk_loop.h"
#include "platform/disk/host_drive.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/attributes.h"
#include "support/machine.h"

namespace installer {

using namespace runtime;
using namespace bbsformat;
using namespace recovery;
namespace {

using namespace testing_support::attributes;

namespace fs = std::filesystem;
using testing_support::WriteFile;

// The tests queue keys in keys_, run the installer, then read the pictures that keys_ took at each
// key wait. The keys have to be queued before the run, because it reads them while it is under
// way.
class StartUpTest : public testing_support::MachineTest {
  protected:
    StartUpTest() { c_ = MapHardDisk('C'); }

    // The row's text centred as PrintCentered puts it.
    static std::string Centred(const platform::ScreenPicture& screen, int row,
                               std::string_view text) {
        // Columns count from 1. The 25 characters of "Zapok.CFG File Not Found!" give (82 - 25) /
        // 2 = 28, so columns 28 to 52 are read and the odd spare column falls on the right. Only
        // as many columns as the text has come back, so a match says nothing about what stands
        // beside it.
        const int start = (82 - static_cast<int>(text.size())) / 2;
        return screen.Text(row, start, start + static_cast<int>(text.size()) - 1);
    }

    // Looks at the console as the run left it, not at a recorded picture. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    void ExpectClosedScreen() {
        for (int row = 1; row <= 25; ++row) {
            ASSERT_EQ(ScreenText(row), std::string(80, ' ')) << "row " << row;
            ASSERT_EQ(console_.At(row, 40).attribute, GreyOnBlack);
        }
    }

    fs::path c_;
};

TEST_F(StartUpTest, WithoutConfigurationTheProgramShowsWhyAndEnds) {
    keys_.PressCode('x');
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(StopReport(),
              "zapok: the run ended at start-up: C:\\ZAPOK.CFG: not found (error 53)\n");
    EXPECT_EQ(RunSummary(), "");

    // An ASSERT, since the next line indexes the first picture.
    ASSERT_EQ(keys_.ScreensAtKeyWaits().size(), 1u);
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits()[0];
    EXPECT_EQ(Centred(box, 18, "Zapok.CFG File Not Found!"), "Zapok.CFG File Not Found!");
    EXPECT_EQ(box.At(18, 29).attribute, BlinkingWhiteOnRed);
    EXPECT_EQ(Centred(box, 20, "Hit Any Key to Continue"), "Hit Any Key to Continue");
    EXPECT_EQ(box.At(20, 30).attribute, YellowOnRed);
    EXPECT_EQ(box.At(17, 22).character, 218);
    EXPECT_EQ(box.At(17, 22).attribute, WhiteOnRed);
    EXPECT_EQ(box.At(1, 1).character, ' ') << "the screen was cleared first";
    ExpectClosedScreen();
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
}

TEST_F(StartUpTest, FailuresThatEndTheRunEndWithStatus1AndSayWhy) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* row18;
        // nullptr leaves row 19 unchecked.
        const char* row19;
        std::string report;
    } cases[] = {
        {"an empty ZAPOK.CFG", [&] { WriteFile(c_ / "ZAPOK.CFG", ""); }, "ZAPOK.CFG is Empty!",
         "Its First Line must Name the BBS Root, as C:\\BBS.",
         "zapok: the run ended at start-up: C:\\ZAPOK.CFG is empty: its first line must name the "
         "BBS root: input past end of file (error 62)\n"},
        {"a directory at ZAPOK.CFG", [&] { fs::create_directories(c_ / "ZAPOK.CFG"); },
         "ZAPOK.CFG can NOT be Read!", "C:\\ZAPOK.CFG: is a directory (Error #75)",
         "zapok: the run ended at start-up: C:\\ZAPOK.CFG: is a directory (error 75)\n"},
        {"a BBS root without MWORK", [&] { WriteFile(c_ / "ZAPOK.CFG", "C:\\BBS\r\n"); },
         "Device Unavailable!", nullptr,
         "zapok: the run ended at start-up: C:\\BBS: not found (error 76)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh backend drops the keys and pictures of the case before, so that the count of one
        // wait below holds for this case alone.
        keys_ = platform::HeadlessBackend();
        // remove_all, because one case leaves a directory under this name, and the next has to
        // write a file there.
        fs::remove_all(c_ / "ZAPOK.CFG");
        c.arrange();
        keys_.PressCode('x');
        EXPECT_EQ(RunInstaller(), 1);
        EXPECT_EQ(StopReport(), c.report);
        EXPECT_EQ(RunSummary(), "");
        ASSERT_EQ(keys_.ScreensAtKeyWaits().size(), 1u);
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits()[0];
        EXPECT_EQ(Centred(box, 18, c.row18), c.row18);
        // Column 40 lies inside a centred text of any length from 1 to 80, so one column serves
        // every message.
        EXPECT_EQ(box.At(18, 40).attribute, BlinkingWhiteOnRed);
        if (c.row19) {
            EXPECT_EQ(Centred(box, 19, c.row19), c.row19);
            EXPECT_EQ(box.At(19, 40).attribute, YellowOnRed);
        }
        ExpectClosedScreen();
    }
}

TEST_F(StartUpTest, ADriveThatIsNotReadyIsTriedAgainUntilItIs) {
    // The folder behind D: is not made here, so the drive has nothing to offer at first.
    const fs::path d = temp_ / "floppy";
    fs_.Map('D', platform::MakeHostDrive(d.string(), false));
    WriteFile(c_ / "ZAPOK.CFG", "d:\\BBS\r\nanything\r\n");
    // The directory appears during the second wait: the first retry still fails and shows the box
    // again, and the second gets through. That makes two boxes, then the CD question as the third
    // picture.
    keys_.OnKeyWait([&](std::size_t wait) {
        if (wait == 1) fs::create_directories(d / "BBS" / "MWORK");  // the medium goes in
    });
    keys_.PressCode(' ');
    keys_.PressCode(' ');
    keys_.PressCode(27);  // the CD drive question that follows: Esc ends the run

    EXPECT_EQ(RunInstaller(), 0);
    const auto& waits = keys_.ScreensAtKeyWaits();
    ASSERT_EQ(waits.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Centred(waits[i], 18, "Floppy Disk Drives Can NOT be used!"),
                  "Floppy Disk Drives Can NOT be used!");
    }
    EXPECT_EQ(waits[2].Text(13, 19, 58), "Enter Drive letter of CD-ROM to install:");
    // The root keeps the small letter of the configuration's first line, and the second line
    // leaves no trace in it.
    EXPECT_EQ(BbsRoot, "d:\\BBS");
    EXPECT_EQ(LaunchDir, "C:\\");
}

TEST_F(StartUpTest, EscGivesUpARetryWhoseCauseStays) {
    // No drive Q: is mapped, so the retry after the space must fail the same way. Esc at this box
    // ends with status 1, whereas Esc at the CD question ends with 0.
    WriteFile(c_ / "ZAPOK.CFG", "Q:\\BBS\r\n");
    keys_.PressCode(' ');
    keys_.PressCode(27);
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(StopReport(), "zapok: the run ended at start-up: Q: no such drive (error 68)\n");
    const auto& waits = keys_.ScreensAtKeyWaits();
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(Centred(waits[1], 18, "Device Unavailable!"), "Device Unavailable!");
    ExpectClosedScreen();
}

TEST_F(StartUpTest, TheBbsDriveKeepsItsWorkDirectory) {
    const fs::path d = MapHardDisk('D');
    fs::create_directories(d / "TOOLS");
    fs::create_directories(c_ / "BBS" / "MWORK");
    WriteFile(d / "TOOLS" / "ZAPOK.CFG", "C:\\BBS\r\n");
    // D:\TOOLS has to be current before StartUp runs, as the configuration lies there and
    // LaunchDir is expected to name it.
    ASSERT_TRUE(fs_.SelectDrive('D').ok());
    ASSERT_TRUE(fs_.ChangeDirectory("\\TOOLS").ok());
    recovery::DiskUpdate update;
    // The handler holds update by reference, so update is declared first and outlives the run.
    ArmProgramHandler([&update](int code) { return HandleModuleError(code, update); });
    EXPECT_FALSE(RunMainLine([&update] { StartUp(update); }));
    EXPECT_EQ(LaunchDir, "D:\\TOOLS");
    EXPECT_EQ(fs_.CurrentDirectory(), "D:\\TOOLS");
    // Each drive has a current directory of its own. C: is selected only after D: was checked,
    // because CurrentDirectory answers for the selected drive.
    ASSERT_TRUE(fs_.SelectDrive('C').ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\BBS\\MWORK");
}

}  // namespace
}  // namespace installer
