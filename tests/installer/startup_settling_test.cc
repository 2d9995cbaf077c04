// The start-up puts the BBS files right before anything else, through the installer's whole
// run: the boxes that say how, the refusal where it cannot be sure, the failure that leaves the
// update half done, and the lock against a second zapok.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbsformat/journal.h"
#include "installer/startup.h"
#include "platform/console/stop_request.h"
#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/bbs_drive.h"
#include "support/box_frames.h"
#include "support/host.h"

namespace installer {

using namespace bbsformat;
using namespace recovery;
using namespace runtime;

namespace {

namespace fs = std::filesystem;
using testing_support::ContentsOf;
using testing_support::RowWith;
using testing_support::WriteFile;

// A start of the installer in C:\START on a BBS in C:\BBS whose MWORK holds what an
// interruption, another program or a second zapok left.
class StartUpSettlingTest : public testing_support::BbsDriveTest {
  protected:
    // The update of the disk under test, as the disk loop hands it on.
    recovery::DiskUpdate update_;

    StartUpSettlingTest() {
        WriteFile(c_ / "START" / "ZAPOK.CFG", "C:\\BBS\r\n");
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        BbsRoot = "C:\\BBS";
        ArmProgramHandler([this](int code) { return HandleModuleError(code, update_); });
        platform::ClearStop();
    }
    ~StartUpSettlingTest() override {
        ArmProgramHandler(nullptr);
        platform::ClearStop();
    }
};

TEST_F(StartUpSettlingTest, StartUpSaysHowItPutTheFilesRight) {
    const char* finished = "Zapok has Finished it: Both Files now Hold the New File Areas.";
    // Each live file seen to be the file its backup-to-be was made from, or, killed before the
    // backups-to-be were made, nothing that tells.
    const char* undone = "Zapok has Undone it: Both Files are as they were Before it.";
    const char* deleted = "Zapok has Undone it: it Deleted its Work Files, Changed Nothing Else.";
    struct Case {
        bool journal;
        bool staged;  // the backups-to-be stand
        const char* said;
        const char *farea, *users;
        int flushes;  // of MWORK before the one that fails once and is retried; -1 for none
    };
    for (const Case& c :
         {Case{true, true, finished, "A2", "U2", -1}, Case{false, true, undone, "A", "U", -1},
          Case{false, false, deleted, "A", "U", -1}, Case{true, true, finished, "A2", "U2", 1},
          Case{false, true, undone, "A", "U", 0}}) {
        SCOPED_TRACE(testing::Message() << c.said << " " << c.flushes);
        // The backups that an earlier case's update made are not those of this state.
        for (const auto& entry : fs::directory_iterator(mwork_)) fs::remove(entry.path());
        Put("FAREA.DAT", "A");
        Put("FAREA.NEW", "A2");
        Put("USERS.SUP", "U");
        Put("USERS.NEW", "U2");
        if (c.staged) {
            // Every commit holds the history, whose backup-to-be shows that no rename has
            // happened yet.
            if (!c.journal) {
                Put("ZAPOK.HST", "H");
                Put("ZAPOK.HSN", "H2");
                fs::create_hard_link(mwork_ / "ZAPOK.HST", mwork_ / "ZAPOK.HSZ");
            }
            fs::create_hard_link(mwork_ / "FAREA.DAT", mwork_ / "FAREA.ZBK");
            fs::create_hard_link(mwork_ / "USERS.SUP", mwork_ / "USERS.ZBK");
        }
        if (c.journal) PutJournal("A", "A2", "U", "U2");
        const bool retried = c.flushes >= 0;
        if (retried)
            drive_.Fail(testing_support::DriveOperation::SyncDirectory, 57, 1, "MWORK", c.flushes);
        const std::size_t first_wait = keys_.ScreensAtKeyWaits().size() + (retried ? 1 : 0);
        // The key for the box (and for the retry's box before it), then Esc at the CD drive
        // question.
        keys_.Type(retried ? "  \x1b" : " \x1b");
        EXPECT_EQ(RunInstaller(), 0);
        ASSERT_EQ(keys_.ScreensAtKeyWaits().size(), first_wait + 2);
        if (retried) {
            EXPECT_NE(keys_.ScreensAtKeyWaits()[first_wait - 1].Text(18).find("Drive Not Ready!"),
                      std::string::npos);
        }
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits()[first_wait];
        EXPECT_NE(box.Text(18).find("The Last Update of FAREA.DAT and USERS.SUP was Interrupted."),
                  std::string::npos)
            << box.Text(18);
        EXPECT_NE(box.Text(19).find(c.said), std::string::npos) << box.Text(19);
        EXPECT_NE(box.Text(20).find("Hit Any Key to Continue"), std::string::npos);
        EXPECT_EQ(box.At(17, 40).attribute, platform::Console::AttributeOf(15, 9));
        EXPECT_EQ(box.At(18, 40).attribute, platform::Console::AttributeOf(14, 9));
        EXPECT_EQ(box.At(19, 40).attribute, platform::Console::AttributeOf(15, 9));
        EXPECT_EQ(box.At(20, 40).attribute, platform::Console::AttributeOf(14, 9));
        // The CD drive question came next: the recovery came before anything else.
        bool asked = false;
        for (int row = 1; row <= 25; ++row) {
            asked |= keys_.ScreensAtKeyWaits().back().Text(row).find(
                         "Enter Drive letter of CD-ROM") != std::string::npos;
        }
        EXPECT_TRUE(asked);
        EXPECT_EQ(Get("FAREA.DAT"), c.farea);
        EXPECT_EQ(Get("USERS.SUP"), c.users);
        EXPECT_FALSE(fs::exists(mwork_ / "ZAPOK.JNL"));
    }
}

// The commit of the history alone, that names a disk's index files once its areas are
// installed: the box tells of the history, not of the BBS's files, which it did not touch.
TEST_F(StartUpSettlingTest, TheHistorysOwnUpdateIsToldOfAsSuch) {
    struct Case {
        bool journal;
        const char *said, *history, *history_old;
    };
    for (const Case& c :
         {Case{true, "Zapok has Finished it: the History now Names the Disk's Index Files.", "H2",
               "H"},
          Case{false, "Zapok has Undone it: the History is as it was Before it.", "H",
               "<missing>"}}) {
        SCOPED_TRACE(c.said);
        for (const auto& entry : fs::directory_iterator(mwork_)) fs::remove(entry.path());
        Put("FAREA.DAT", "A2");
        Put("USERS.SUP", "U2");
        Put("ZAPOK.HST", "H");
        Put("ZAPOK.HSN", "H2");
        fs::create_hard_link(mwork_ / "ZAPOK.HST", mwork_ / "ZAPOK.HSZ");
        if (c.journal) {
            Journal journal;
            journal.history = {true, ContentsOf("H"), ContentsOf("H2")};
            const auto bytes = EncodeJournal(journal);
            Put("ZAPOK.JNL", std::string(bytes.begin(), bytes.end()));
        }
        const std::size_t first_wait = keys_.ScreensAtKeyWaits().size();
        keys_.Type(" \x1b");
        EXPECT_EQ(RunInstaller(), 0);
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits()[first_wait];
        EXPECT_NE(
            box.Text(18).find("The Last Update of Zapok's History of the Disks was Interrupted."),
            std::string::npos)
            << box.Text(18);
        EXPECT_EQ(box.At(18, 40).attribute, platform::Console::AttributeOf(14, 9));
        EXPECT_NE(box.Text(19).find(c.said), std::string::npos) << box.Text(19);
        EXPECT_EQ(Get("ZAPOK.HST"), c.history);
        EXPECT_EQ(Get("ZAPOK.HSO"), c.history_old);
        EXPECT_EQ(Get("FAREA.DAT"), "A2");
        EXPECT_EQ(Get("USERS.SUP"), "U2");
    }
}

TEST_F(StartUpSettlingTest, FilesThatCannotBeExplainedStopTheProgram) {
    Put("FAREA.DAT", "garbage");
    Put("FAREA.NEW", "A2");
    Put("USERS.SUP", "U");
    Put("USERS.NEW", "U2");
    PutJournal("A", "A2", "U", "U2");
    keys_.Type(" ");
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u) << "nothing was asked after the box";
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    const int heading = RowWith(box, "Holvan's Files Match Neither Side of the Update!");
    ASSERT_GT(heading, 0);
    EXPECT_EQ(box.At(heading, 40).attribute, platform::Console::AttributeOf(31, 4));
    EXPECT_GT(RowWith(box, "FAREA.DAT: 7 bytes; 1 before the update, 2 after it"), heading);
    // What to put the files right from: the backups that stand, none here, and the journal.
    EXPECT_GT(RowWith(box, "Zapok Changed Nothing. Put the Files Right by Hand from or a Copy, "),
              heading);
    EXPECT_GT(RowWith(box, "Delete ZAPOK.JNL, See zapok --check."), heading);
    EXPECT_NE(StopReport().find("FAREA.DAT: 7 bytes"), std::string::npos) << StopReport();
    EXPECT_EQ(Get("FAREA.DAT"), "garbage");
    EXPECT_EQ(Get("FAREA.NEW"), "A2");
    EXPECT_TRUE(fs::exists(mwork_ / "ZAPOK.JNL"));
}

TEST_F(StartUpSettlingTest, AnUpdateThatTheStartCannotFinishEndsWithStatus1AndSaysWhatIsLeft) {
    Put("FAREA.DAT", "A");
    Put("FAREA.NEW", "A2");
    Put("USERS.SUP", "U");
    Put("USERS.NEW", "U2");
    PutJournal("A", "A2", "U", "U2");
    // MWORK cannot be written to; Esc at its box gives the retry up.
    drive_.Fail(testing_support::DriveOperation::SyncDirectory, 75, -1, "MWORK");
    keys_.Type("\x1b");
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    EXPECT_EQ(StopReport(),
              "zapok: the run ended at start-up: the interrupted update of the BBS files in "
              "C:\\BBS\\MWORK could not be finished: failure made by the test (error 75); "
              "it is half done; the next start of zapok finishes it\n");
    EXPECT_EQ(RunSummary(), "") << "no disk was begun";
    EXPECT_TRUE(fs::exists(mwork_ / "ZAPOK.JNL"));
}

TEST_F(StartUpSettlingTest, ASecondZapokOnTheSameBbsIsRefusedWhateverIsDeletedInMwork) {
    // Another process's hold on the lock, as a running zapok has it (an open of its own here:
    // the lock belongs to the open, not to the process).
    std::unique_ptr<platform::DirectoryLock> other;
    ASSERT_TRUE(fs_.LockDirectory("C:\\BBS\\MWORK", true, other).ok());
    Put("FAREA.NEW", "the other zapok's work");
    // A sysop who clears MWORK of everything but the BBS's files frees nothing.
    for (const auto& entry : fs::directory_iterator(mwork_)) {
        if (entry.path().filename() != "FAREA.NEW") fs::remove(entry.path());
    }
    Put("FAREA.DAT", "A");
    Put("USERS.SUP", "U");
    keys_.Type(" ");
    EXPECT_EQ(RunInstaller(), 1);
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    EXPECT_NE(box.Text(18).find("Another Zapok is Running on this BBS!"), std::string::npos);
    EXPECT_NE(box.Text(19).find("Wait until it has Ended, then Start Zapok Again."),
              std::string::npos);
    EXPECT_EQ(StopReport(), "zapok: another zapok is running on the BBS in C:\\BBS\n");
    EXPECT_EQ(Get("FAREA.NEW"), "the other zapok's work") << "its files are left alone";

    // Once it has ended, the next start runs, and leaves no file of its lock behind.
    other.reset();
    std::vector<std::string> during;
    keys_.OnKeyWait([&](std::size_t) {
        for (const auto& entry : fs::directory_iterator(mwork_)) {
            const std::string name = entry.path().filename().string();
            if (name != "FAREA.DAT" && name != "USERS.SUP") during.push_back(name);
        }
    });
    keys_.Type(" \x1b");
    EXPECT_EQ(RunInstaller(), 0);
    keys_.OnKeyWait(nullptr);
    EXPECT_EQ(during, std::vector<std::string>{}) << "MWORK while the run waits";
    EXPECT_EQ(Files(),
              (std::map<std::string, std::string>{{"FAREA.DAT", "A"}, {"USERS.SUP", "U"}}));
}

TEST_F(StartUpSettlingTest, StartUpChangesNothingWhereItCannotBeSure) {
    struct Case {
        const char* what;
        std::function<void()> state;
        const char *title, *finding, *report;
    };
    const Case cases[] = {
        {"killed after FAREA.NEW was renamed, the journal deleted",
         [&] {
             Put("FAREA.DAT", "A2");
             Put("FAREA.OLD", "A");
             Put("USERS.SUP", "U");
             Put("USERS.NEW", "U2");
             Put("USERS.ZBK", "U");
         },
         "The Journal of the Interrupted Update is Missing or Damaged!",
         "USERS: .SUP 1 bytes, .NEW 2 bytes, .ZBK 1 bytes, .OLD missing",
         "is missing or damaged, and a rename of the update may have happened"},
        {"a directory at FAREA.NEW",
         [&] {
             Put("FAREA.DAT", "A");
             Put("USERS.SUP", "U");
             fs::create_directories(mwork_ / "FAREA.NEW" / "SUB");
         },
         "Something that is NOT a File Stands in MWORK!",
         "FAREA.NEW: a directory, not an ordinary file",
         "something that is not an ordinary file stands at a name of zapok's"},
        // FAREA.ZBK is all that is left of the old FAREA.DAT: it is kept, and so is the rest.
        {"killed after the backups-to-be were made, then FAREA.DAT removed",
         [&] {
             Put("ZAPOK.HST", "H");
             Put("ZAPOK.HSN", "H2");
             fs::create_hard_link(mwork_ / "ZAPOK.HST", mwork_ / "ZAPOK.HSZ");
             Put("FAREA.ZBK", "A");
             Put("FAREA.NEW", "A2");
             Put("USERS.SUP", "U");
             Put("USERS.NEW", "U2");
             fs::create_hard_link(mwork_ / "USERS.SUP", mwork_ / "USERS.ZBK");
         },
         "Holvan's Files were Changed after the Update was Interrupted!",
         "FAREA.DAT: missing; FAREA.ZBK holds it as it was before the update",
         "were changed after the update was interrupted, so that neither the files before it nor "
         "those after it can be had whole"},
        {"killed in the commit of the index files, then FAREA.DAT removed",
         [&] {
             Put("ZAPOK.HST", "H");
             Put("ZAPOK.HSN", "H2");
             fs::create_hard_link(mwork_ / "ZAPOK.HST", mwork_ / "ZAPOK.HSZ");
             Put("USERS.SUP", "U");
         },
         "Holvan's Files were Changed after the Update was Interrupted!", "FAREA.DAT: missing",
         "neither the files before it nor those after it can be had whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(mwork_)) fs::remove_all(entry.path());
        c.state();
        const std::map<std::string, std::string> before = Files();
        keys_.Type(" ");
        EXPECT_EQ(RunInstaller(), 1);
        EXPECT_EQ(keys_.KeysLeft(), 0u) << "nothing was asked after the box";
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        const int heading = RowWith(box, c.title);
        ASSERT_GT(heading, 0) << c.title;
        EXPECT_EQ(box.At(heading, 40).attribute, platform::Console::AttributeOf(31, 4));
        EXPECT_GT(RowWith(box, c.finding), heading) << c.finding;
        EXPECT_NE(StopReport().find(c.report), std::string::npos) << StopReport();
        EXPECT_NE(StopReport().find(c.finding), std::string::npos) << StopReport();
        EXPECT_EQ(Files(), before) << "nothing changed";
        EXPECT_TRUE(fs::is_directory(mwork_ / "FAREA.NEW") ||
                    std::string(c.what).find("directory") == std::string::npos);
    }
}

}  // namespace
}  // namespace installer
