// The commit of a disk's update as whole installations drive it: another program before the
// commit point, names that may not be replaced, no room, no hard links, failures and stops
// after it, retries that go on from the failed step, and the journal's contents as the update
// read and wrote them.
#include "recovery/bbs_commit.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bbsdata/area_insertion.h"
#include "bbsdata/user_supplement.h"
#include "bbsformat/journal.h"
#include "bbsformat/mwork_names.h"
#include "installer/bbs_check.h"
#include "installer/startup.h"
#include "platform/console/stop_request.h"
#include "recovery/disk_update.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/bbs_drive.h"
#include "support/crash_run.h"
#include "support/host.h"

namespace recovery {

using namespace bbsformat;
using namespace runtime;
using namespace installer;

namespace {

namespace fs = std::filesystem;
using testing_support::ContentsOf;
using testing_support::Generate;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Whole installations into a sample BBS on a drive that the test can break (C), from a sample
// CD (E), with an operator that answers what the screen asks, and another program that acts on
// MWORK at a chosen moment.
class InstallationCommitTest : public testing_support::BbsDriveTest {
  protected:
    InstallationCommitTest() {
        e_ = MapCdRom('E');
        Generate("cd", e_, "--volume 17 --areas 3 --files 4");
    }
    ~InstallationCommitTest() override { keys_.OnKeyWait(nullptr); }

    // A fresh BBS of 5 areas, 2 conferences and 3 users, with the backups of an earlier disk.
    void FreshBbs() {
        fs::remove_all(c_);
        Generate("bbs", c_, "--areas 5 --conferences 2 --users 3");
        WriteFile(mwork_ / "FAREA.OLD", std::string(1280, 'o'));
        WriteFile(mwork_ / "USERS.OLD", "the backup of an earlier disk");
        drive_.Heal();
        ResetInstallerState();
        platform::ClearStop();
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        ASSERT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
    }

    // The files of the update that are in MWORK, with their bytes: the BBS's pair, their
    // backups, the work files and the journal. Whatever else is kept in MWORK is not looked at.
    std::map<std::string, std::string> Mwork() const {
        std::vector<std::string_view> names = {JournalName, "TEMP.LST"};
        for (const PairNames& pair : {FareaNames, UsersNames}) {
            names.insert(names.end(), {pair.live, pair.backup, pair.work, pair.staged});
        }
        std::map<std::string, std::string> files;
        for (const std::string_view name : names) {
            if (fs::is_regular_file(mwork_ / name)) {
                files[std::string(name)] = ReadFile(mwork_ / name);
            }
        }
        return files;
    }

    // The names whose bytes differ between two pictures of MWORK, with their lengths.
    static std::string Differences(const std::map<std::string, std::string>& now,
                                   const std::map<std::string, std::string>& then) {
        std::string differences;
        std::map<std::string, std::string> all = now;
        all.insert(then.begin(), then.end());
        for (const auto& [name, bytes] : all) {
            const auto a = now.find(name), b = then.find(name);
            const auto length = [](const auto& found, const auto& map) {
                return found == map.end() ? std::string("missing")
                                          : std::to_string(found->second.size()) + " bytes";
            };
            if (a == now.end() || b == then.end() || a->second != b->second) {
                differences +=
                    name + ": " + length(a, now) + " instead of " + length(b, then) + "; ";
            }
        }
        return differences;
    }

    bool OnScreen(std::string_view text) const {
        for (int row = 1; row <= 25; ++row) {
            if (ScreenText(row).find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Runs the installer through one disk, answering as the operator of the crash sweeps does;
    // `act` runs once, at the first key wait whose screen shows `when`. Returns the exit
    // status.
    int Install(std::string_view when, const std::function<void()>& act) {
        bool acted = false;
        int answers = 0;
        keys_.OnKeyWait([&](std::size_t) {
            if (keys_.KeysLeft() != 0) return;
            // An operator who is asked the same again and again gives up.
            if (++answers > 50) {
                ADD_FAILURE() << "asked again and again:\n"
                              << ScreenText(18) << "\n"
                              << ScreenText(19);
                platform::RequestStop(SIGTERM);
            }
            if (!acted && OnScreen(when)) {
                acted = true;
                act();
                if (keys_.KeysLeft() != 0) return;  // the other program was the operator
            }
            keys_.Type(testing_support::AnswerFor(testing_support::ScreenOf(console_),
                                                  testing_support::Operator::Install));
        });
        const int status = RunInstaller();
        keys_.OnKeyWait(nullptr);
        EXPECT_TRUE(acted) << "the screen never showed " << when;
        return status;
    }

    fs::path e_;
    DiskUpdate update_;
};

TEST_F(InstallationCommitTest, AnotherProgramBeforeTheCommitPointMeansNothingIsCommitted) {
    const std::string area(1280, 'n');
    const auto append = [&](const char* name, const std::string& bytes) {
        std::ofstream(mwork_ / name, std::ios::binary | std::ios::app) << bytes;
    };
    // What another program does in MWORK: remove a file, put a new one at its name, cut it,
    // append to it without taking a lock, or save it as a new file renamed over it.
    const auto remove = [&](const char* name) { return [=, this] { fs::remove(mwork_ / name); }; };
    const auto replace = [&](const char* name) {
        return [=, this] {
            WriteFile(mwork_ / "OTHER.TMP", ReadFile(mwork_ / name) + "x");
            fs::rename(mwork_ / "OTHER.TMP", mwork_ / name);
        };
    };
    const auto cut = [&](const char* name) {
        return [=, this] { fs::resize_file(mwork_ / name, fs::file_size(mwork_ / name) - 1); };
    };
    // Written in place with the same length, its time of writing put back, as sync and backup
    // tools do.
    const auto rewrite = [&](const char* name) {
        return [=, this] {
            const auto written = fs::last_write_time(mwork_ / name);
            std::fstream file(mwork_ / name, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(0);
            file.put('!');
            file.close();
            fs::last_write_time(mwork_ / name, written);
        };
    };
    const std::string insertion_prompt = "Enter File Area Number to Start Inserting";
    const std::string commit_box = "Drive Not Ready!";  // a failure while writing the journal
    // A failure while flushing USERS.NEW, after the hard links: its box waits while the clock
    // leaves their tick.
    const std::string flush_box = "Drive Not Ready! (flushing USERS.NEW)";
    const std::string removed = "Another Program Removed it: Zapok Changed Nothing.";
    const std::string changed = "Another Program Changed it: Zapok Changed Nothing.";
    const std::string run_again = "Zapok Changed Nothing: Run this Disk Again.";
    struct Case {
        std::string what, when;
        std::function<void()> act;
        std::string message, consequence;
    };
    const Case cases[] = {
        {"FAREA.NEW removed", insertion_prompt, remove("FAREA.NEW"),
         "Zapok's Work File FAREA.NEW was Removed!", removed},
        {"FAREA.NEW replaced", insertion_prompt, replace("FAREA.NEW"),
         "Zapok's Work File FAREA.NEW was Changed!", changed},
        {"two areas appended to FAREA.DAT", insertion_prompt,
         [&] { append("FAREA.DAT", area + area); }, "FAREA.DAT was Changed by Another Program!",
         run_again},
        {"FAREA.DAT saved anew", insertion_prompt, replace("FAREA.DAT"),
         "FAREA.DAT was Changed by Another Program!", run_again},
        {"FAREA.NEW removed", commit_box, remove("FAREA.NEW"),
         "Zapok's Work File FAREA.NEW was Removed!", removed},
        {"FAREA.NEW cut short", commit_box, cut("FAREA.NEW"),
         "Zapok's Work File FAREA.NEW was Changed!", changed},
        {"USERS.NEW removed", commit_box, remove("USERS.NEW"),
         "Zapok's Work File USERS.NEW was Removed!", removed},
        {"USERS.NEW replaced", commit_box, replace("USERS.NEW"),
         "Zapok's Work File USERS.NEW was Changed!", changed},
        {"FAREA.ZBK removed", commit_box, remove("FAREA.ZBK"),
         "Zapok's Work File FAREA.ZBK was Changed!", changed},
        {"an area appended to FAREA.DAT", commit_box, [&] { append("FAREA.DAT", area); },
         "FAREA.DAT was Changed by Another Program!", run_again},
        {"FAREA.DAT saved anew", commit_box, replace("FAREA.DAT"),
         "FAREA.DAT was Changed by Another Program!", run_again},
        {"a user appended to USERS.SUP", commit_box,
         [&] { append("USERS.SUP", std::string(30, 'u')); },
         "USERS.SUP was Changed by Another Program!", run_again},
        {"USERS.SUP saved anew", commit_box, replace("USERS.SUP"),
         "USERS.SUP was Changed by Another Program!", run_again},
        {"FAREA.DAT written, its time put back", insertion_prompt, rewrite("FAREA.DAT"),
         "FAREA.DAT was Changed by Another Program!", run_again},
        {"USERS.SUP written, its time put back", commit_box, rewrite("USERS.SUP"),
         "USERS.SUP was Changed by Another Program!", run_again},
        {"FAREA.DAT written, its time put back", flush_box, rewrite("FAREA.DAT"),
         "FAREA.DAT was Changed by Another Program!", run_again},
        {"USERS.SUP written, its time put back", flush_box, rewrite("USERS.SUP"),
         "USERS.SUP was Changed by Another Program!", run_again},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + " at " + c.when);
        FreshBbs();
        if (c.when == commit_box) {
            drive_.Fail(testing_support::DriveOperation::Open, 57, 1, "ZAPOK.JNL");
        } else if (c.when == flush_box) {
            drive_.Fail(testing_support::DriveOperation::Sync, 57, 1, "USERS.NEW");
        }
        std::map<std::string, std::string> left;
        EXPECT_EQ(Install(c.when == flush_box ? commit_box : c.when,
                          [&] {
                              c.act();
                              left = Mwork();
                          }),
                  1)
            << "the disk was not installed";
        // The box says what happened, and the BBS files are as the other program left them.
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        EXPECT_NE(box.Text(18).find(c.message), std::string::npos) << box.Text(18);
        EXPECT_NE(box.Text(19).find(c.consequence), std::string::npos) << box.Text(19);
        for (const char* name : {"FAREA.NEW", "USERS.NEW", "FAREA.ZBK", "USERS.ZBK", "ZAPOK.HSN",
                                 "ZAPOK.HSZ", "TEMP.LST"}) {
            left.erase(name);
        }
        // The history that the update began, empty, goes with its work files.
        if (left.count("ZAPOK.HST") != 0 && left["ZAPOK.HST"].empty()) left.erase("ZAPOK.HST");
        EXPECT_EQ(Differences(Mwork(), left), "");
    }
}

// A MWORK without room for the work files: the disk ends before its first work file is
// written, with a box that gives the room needed and free.
TEST_F(InstallationCommitTest, TooLittleRoomForTheWorkFilesEndsTheDiskBeforeTheyAreWritten) {
    FreshBbs();
    const std::map<std::string, std::string> before = Mwork();
    drive_.SetFreeSpace(1000);
    EXPECT_EQ(Install("Not Enough Room in MWORK", [] {}), 1);
    drive_.SetFreeSpace(std::nullopt);
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    EXPECT_NE(box.Text(18).find("Not Enough Room in MWORK for the New Files!"), std::string::npos)
        << box.Text(18);
    EXPECT_EQ(box.At(18, 25).attribute, platform::Console::AttributeOf(31, 4));
    EXPECT_NE(box.Text(19).find(" Bytes Needed, 1000 Free: Zapok Changed Nothing."),
              std::string::npos)
        << box.Text(19);
    EXPECT_EQ(Differences(Mwork(), before), "");
    EXPECT_NE(StopReport().find("C:\\BBS\\MWORK has 1000 bytes free, and the new files need "),
              std::string::npos)
        << StopReport();
}

TEST_F(InstallationCommitTest, ANonFileAtANameTheCommitRenamesOverEndsTheDiskBeforeItsCommitPoint) {
    struct Case {
        const char* name;
        bool special;  // a link that leads nowhere instead of a directory
        const char* message;
    };
    const Case cases[] = {
        {"USERS.OLD", false, "MWORK\\USERS.OLD is a Directory, NOT a File!"},
        {"FAREA.OLD", false, "MWORK\\FAREA.OLD is a Directory, NOT a File!"},
        {"FAREA.ZBK", false, "MWORK\\FAREA.ZBK is a Directory, NOT a File!"},
        {"USERS.ZBK", true, "MWORK\\USERS.ZBK is a Special File, NOT a File!"},
        {"ZAPOK.JNL", false, "MWORK\\ZAPOK.JNL is a Directory, NOT a File!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBbs();
        std::map<std::string, std::string> before;
        EXPECT_EQ(Install("Enter File Area Number to Start Inserting",
                          [&] {
                              fs::remove(mwork_ / c.name);
                              if (c.special) {
                                  fs::create_symlink(temp_ / "nowhere", mwork_ / c.name);
                              } else {
                                  fs::create_directories(mwork_ / c.name / "KEPT");
                              }
                              before = Mwork();
                          }),
                  1);
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        EXPECT_NE(box.Text(18).find(c.message), std::string::npos) << box.Text(18);
        EXPECT_NE(box.Text(19).find("Move it out of MWORK: Zapok Changed Nothing."),
                  std::string::npos)
            << box.Text(19);
        for (const char* name : {"FAREA.NEW", "USERS.NEW", "FAREA.ZBK", "USERS.ZBK", "TEMP.LST"}) {
            before.erase(name);
        }
        std::map<std::string, std::string> after = Mwork();
        EXPECT_TRUE(fs::is_directory(mwork_ / c.name) || fs::is_symlink(mwork_ / c.name))
            << "left as it stands";
        after.erase(c.name);
        before.erase(c.name);
        EXPECT_EQ(Differences(after, before), "") << "nothing changed";
        EXPECT_FALSE(fs::exists(mwork_ / "FAREA.NEW"));
    }
}

TEST_F(InstallationCommitTest, AFileSystemWithoutHardLinksGetsCopiesAsTheBackupsToBe) {
    // Every link refused as FAT refuses it: the backups-to-be are copies, the update goes through.
    FreshBbs();
    const std::string old_farea = ReadFile(mwork_ / "FAREA.DAT");
    const std::string old_users = ReadFile(mwork_ / "USERS.SUP");
    drive_.Fail(testing_support::DriveOperation::Link, platform::IllegalFunctionCall, -1);
    EXPECT_EQ(Install("Enter Directory for Index Files", [] {}), 0);
    EXPECT_GT(drive_.Failures(), 0);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), old_farea);
    EXPECT_EQ(ReadFile(mwork_ / "USERS.OLD"), old_users);
    EXPECT_EQ(fs::file_size(mwork_ / "FAREA.DAT"), old_farea.size() + 3 * 1280);
    for (const char* name : {"FAREA.ZBK", "USERS.ZBK", "ZAPOK.HSZ", "FAREA.NEW", "USERS.NEW",
                             "ZAPOK.HSN", "ZAPOK.JNL"}) {
        EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
    }

    // A link refused for another reason ends the disk with a box that names it.
    FreshBbs();
    drive_.Fail(testing_support::DriveOperation::Link, platform::PathFileAccessError, -1);
    EXPECT_EQ(Install("Enter Directory for Index Files", [] {}), 1);
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    EXPECT_NE(box.Text(18).find("ZAPOK.HST Can NOT be Linked as ZAPOK.HSZ!"), std::string::npos)
        << box.Text(18);
    EXPECT_NE(box.Text(19).find("failure made by the test: Zapok Changed Nothing."),
              std::string::npos)
        << box.Text(19);
    EXPECT_NE(StopReport().find("C:\\BBS\\MWORK\\ZAPOK.HST cannot be linked as "
                                "C:\\BBS\\MWORK\\ZAPOK.HSZ: failure made by the test (error 75)"),
              std::string::npos)
        << StopReport();
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), old_farea);
    EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), old_users);
}

TEST_F(InstallationCommitTest, HardLinksPlantedAtTheWorkNamesDuringARunAreNeverWrittenThrough) {
    // Once the start-up has settled MWORK, another name of a file outside the drive appears at
    // each name that the update creates.
    const fs::path outside = temp_ / "outside.txt";
    FreshBbs();
    const std::string old_farea = ReadFile(mwork_ / "FAREA.DAT");
    EXPECT_EQ(Install("Enter Directory for Index Files",
                      [&] {
                          WriteFile(outside, "not the BBS's");
                          for (const char* name : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL"}) {
                              fs::create_hard_link(outside, mwork_ / name);
                          }
                      }),
              0);
    EXPECT_EQ(ReadFile(outside), "not the BBS's");
    EXPECT_EQ(fs::hard_link_count(outside), 1u) << "every planted name was replaced";
    EXPECT_EQ(fs::file_size(mwork_ / "FAREA.DAT"), old_farea.size() + 3 * 1280);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), old_farea);
}

TEST_F(InstallationCommitTest, AFailureAfterTheCommitPointSaysWhatPuttingTheFilesRightDid) {
    using testing_support::DriveOperation;
    struct Case {
        const char* what;
        int code, times;               // of the renames after the commit point
        const char* when;              // the box at which the other program acts
        bool escape;                   // the operator gives the box up
        bool append;                   // another program appends to USERS.SUP then
        std::vector<std::string> box;  // rows 18 on of the last box
        const char* farea;             // "new", "old"
        // The failing call, when it is not the rename of FAREA.ZBK: the last flush of MWORK,
        // after the journal was deleted.
        bool last_flush = false;
    };
    const Case cases[] = {
        {"a full disk once",
         61,
         1,
         "Error #61",
         false,
         false,
         {"Error #61", "The Update was Finished: the New Files are in Place."},
         "new"},
        {"a full disk for good",
         61,
         -1,
         "Error #61",
         false,
         false,
         {"Error #61", "The Update is Half Done! Remove the Cause,",
          "then Start Zapok Again: it Finishes the Update."},
         "old"},
        {"a full disk at the last flush",
         61,
         1,
         "Error #61",
         false,
         false,
         {"Error #61", "The Update was Finished: the New Files are in Place."},
         "new",
         true},
        {"a read-only disk given up",
         75,
         -1,
         "Can NOT Write to a READ ONLY Disk!",
         true,
         false,
         {"The Update is Half Done! Remove the Cause,",
          "then Start Zapok Again: it Finishes the Update."},
         "old"},
        {"USERS.SUP changed meanwhile",
         57,
         1,
         "Drive Not Ready!",
         true,
         true,
         {"Holvan's Files Match Neither Side of the Update!",
          "Zapok Changed Nothing: See zapok --check."},
         "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBbs();
        const std::string old_farea = ReadFile(mwork_ / "FAREA.DAT");
        if (c.last_flush) {
            drive_.Fail(DriveOperation::SyncDirectory, c.code, c.times, "MWORK", 3);
        } else {
            drive_.Fail(DriveOperation::Replace, c.code, c.times, "FAREA.ZBK");
        }
        // A disk whose areas are in the BBS, with its entry in the history, is installed,
        // whatever failed after its commit point: the summary names the failure.
        const bool installed = std::string(c.farea) == "new";
        EXPECT_EQ(Install(c.when,
                          [&] {
                              if (c.append) {
                                  std::ofstream(mwork_ / "USERS.SUP", std::ios::app) << "user";
                              }
                              if (c.escape) keys_.Type("\x1b");
                          }),
                  installed ? 0 : 1);
        EXPECT_EQ(
            RunSummary().starts_with("zapok: disk V17 installed: its 3 areas are file areas 2 "
                                     "to 4, lists in C:\\NOPV17, no index files made: the "
                                     "run ended at a failure: "),
            installed)
            << RunSummary();
        EXPECT_EQ(StopReport().find(" not installed") == std::string::npos, installed)
            << StopReport();
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        for (std::size_t i = 0; i < c.box.size(); ++i) {
            EXPECT_NE(box.Text(18 + static_cast<int>(i)).find(c.box[i]), std::string::npos)
                << box.Text(18 + static_cast<int>(i));
        }
        EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT") == old_farea, std::string(c.farea) == "old");
        drive_.Heal();
        // A half-done update is finished by the next start, and one that matches neither side
        // is left alone.
        keys_.Type("  \x1b");
        RunInstaller();
        EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT") == old_farea, c.append);
    }
}

TEST_F(InstallationCommitTest, ARetriedStepOfTheCommitGoesOnFromWhereItFailed) {
    // A step done again after it succeeded would fail (a name moved away already) or leave a
    // name behind: one box, then the files exactly as a run without the failure leaves them.
    const testing_support::StoppedClock clock;
    FreshBbs();
    EXPECT_EQ(Install("Add another Night Owl CDROM Disk Now", [] {}), 0);
    const std::map<std::string, std::string> clean = Mwork();
    using testing_support::DriveOperation;
    struct Case {
        DriveOperation operation;
        const char* name;
        int skip;  // calls let pass first
    };
    const Case cases[] = {
        {DriveOperation::Sync, "USERS.NEW", 0},       // a work file's flush
        {DriveOperation::Link, "USERS.SUP", 0},       // its backup-to-be
        {DriveOperation::SyncDirectory, "MWORK", 0},  // the names before the journal
        {DriveOperation::Write, "ZAPOK.JNL", 0},      // the journal
        {DriveOperation::Replace, "FAREA.ZBK", 0},    // the backup after the commit point
        {DriveOperation::Replace, "FAREA.NEW", 0},    // the new FAREA.DAT
        {DriveOperation::Replace, "USERS.NEW", 0},   {DriveOperation::RemoveFile, "ZAPOK.JNL", 0},
        {DriveOperation::SyncDirectory, "MWORK", 3},  // the last flush
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << static_cast<int>(c.operation));
        FreshBbs();
        drive_.Fail(c.operation, 57, 1, c.name, c.skip);
        const int failures = drive_.Failures();
        const std::size_t first_wait = keys_.ScreensAtKeyWaits().size();
        EXPECT_EQ(Install("Drive Not Ready!", [] {}), 0);
        EXPECT_EQ(drive_.Failures(), failures + 1);
        int boxes = 0;
        for (std::size_t i = first_wait; i < keys_.ScreensAtKeyWaits().size(); ++i) {
            const std::string row = keys_.ScreensAtKeyWaits()[i].Text(18);
            boxes += row.find("Drive Not Ready!") != std::string::npos ||
                     row.find("Error #") != std::string::npos;
        }
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(Differences(Mwork(), clean), "");
    }
}

TEST_F(InstallationCommitTest, AStopSaysWhatPuttingTheFilesRightLeft) {
    using testing_support::DriveOperation;
    const std::string mwork = "zapok: the BBS files in C:\\BBS\\MWORK ";
    struct Case {
        const char* what;
        DriveOperation operation;
        const char* name;
        int times;
        const char* when;  // the screen at which the stop comes
        std::string report;
    };
    const Case cases[] = {
        {"work files that cannot be deleted", DriveOperation::RemoveFile, "FAREA.NEW", -1,
         "Enter File Area Number to Start Inserting",
         mwork + "are as before, but work files are left; the next start of zapok deletes "
                 "them\n"},
        {"a rename after the commit point that keeps failing", DriveOperation::Replace, "FAREA.ZBK",
         -1, "Drive Not Ready!",
         "zapok: the update of the BBS files in C:\\BBS\\MWORK is half done; the next start of "
         "zapok finishes it\n"},
        {"a rename after the commit point that fails once", DriveOperation::Replace, "FAREA.ZBK", 1,
         "Drive Not Ready!", "zapok: the update of the BBS files in C:\\BBS\\MWORK was finished\n"},
        {"nothing that fails", DriveOperation::Replace, "NOTHING", -1,
         "Enter File Area Number to Start Inserting", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBbs();
        drive_.Fail(c.operation, 57, c.times, c.name);
        EXPECT_EQ(Install(c.when, [] { platform::RequestStop(SIGTERM); }), 128 + SIGTERM);
        EXPECT_EQ(StopReport(), c.report);
        platform::ClearStop();
        while (keys_.KeysLeft() > 0) keys_.ReadKey(std::chrono::milliseconds(0));
    }
}

TEST_F(InstallationCommitTest, CheckDuringARunSaysTheFilesAreInUse) {
    FreshBbs();
    std::string report;
    int status = -1;
    EXPECT_EQ(Install("Enter File Area Number to Start Inserting",
                      [&] { status = CheckBbs((c_ / "BBS").string(), report); }),
              0);
    EXPECT_EQ(status, 1);
    for (const char* line : {"FAREA.DAT: 6400 bytes, 5 file areas, in use by a running zapok\n",
                             "work file FAREA.NEW: 0 bytes, in use by a running zapok\n",
                             "lock MWORK: a zapok is running on this BBS now\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "in\n" << report;
    }
    EXPECT_EQ(report.find("missing"), std::string::npos) << report;
    EXPECT_EQ(report.find("interrupted"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\nin use by a running zapok\n")) << report;
    EXPECT_EQ(CheckBbs((c_ / "BBS").string(), report), 0) << report;
}

TEST_F(InstallationCommitTest, AFileThatCannotBeReplacedStopsTheDiskBeforeTheCommitPoint) {
    using testing_support::Chattr;
    FreshBbs();
    if (!Chattr("+i", mwork_ / "USERS.SUP") || !Chattr("-i", mwork_ / "USERS.SUP")) {
        GTEST_SKIP() << "chattr +i does not work here (" << mwork_ << ")";
    }
    struct Case {
        const char* flags;
        const char* name;  // in MWORK; "" for MWORK itself
        std::string message, consequence;
    };
    const std::string nothing = "It is Immutable or Append-Only: Zapok Changed Nothing.";
    const std::string left = "Holvan's Files are as Before, but Work Files are Left:";
    const Case cases[] = {
        // The box waits at a flush, after the hard links: the backup-to-be is the live file,
        // which cannot be unlinked now.
        {"+i", "USERS.SUP", "USERS.SUP Can NOT be Replaced!", left},
        {"+a", "USERS.SUP", "USERS.SUP Can NOT be Replaced!", left},
        {"+i", "FAREA.OLD", "FAREA.OLD Can NOT be Replaced!", nothing},
        // In an append-only MWORK not even the work files can be deleted: the box says so.
        {"+a", "", "Holvan's MWORK Directory Can NOT be Changed!", left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FreshBbs();
        const std::map<std::string, std::string> before = Mwork();
        const fs::path fixed = mwork_ / c.name;
        // The attribute is set while the commit waits at a box, after the work files were built.
        drive_.Fail(testing_support::DriveOperation::Sync, 57, 1, "USERS.NEW");
        EXPECT_EQ(Install("Drive Not Ready!", [&] { ASSERT_TRUE(Chattr(c.flags, fixed)); }), 1);
        std::string flags = c.flags;
        flags[0] = '-';
        ASSERT_TRUE(Chattr(flags, fixed));
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        EXPECT_NE(box.Text(18).find(c.message), std::string::npos) << box.Text(18);
        EXPECT_NE(box.Text(19).find(c.consequence), std::string::npos) << box.Text(19);
        if (c.consequence == left) {
            // The next start deletes what was left.
            EXPECT_TRUE(Mwork().contains("FAREA.NEW"));
            keys_.Type(" \x1b");
            EXPECT_EQ(RunInstaller(), 0);
        }
        EXPECT_EQ(Differences(Mwork(), before), "");
    }
}

// The journal holds the contents of each file as the insertion and the extension read and
// wrote it, and nothing of the files is read a second time for it: every byte of the live files
// is read once, the work files not at all. Each case stops the commit at its first rename after
// the journal, so that the journal and the files it speaks of stay on the disk.
class StreamedJournalTest : public testing_support::BbsDriveTest {
  protected:
    StreamedJournalTest() {
        e_ = MapCdRom('E');
        std::string list = "Night Owl's 17 Shareware Collection\r\n";
        for (int j = 1; j <= kNewAreas; ++j) list += "Area " + std::to_string(j) + "\r\n";
        WriteFile(e_ / "NIGHT" / "TEXT" / "DIR0", list);
    }
    ~StreamedJournalTest() override {
        update_.Close();
        ArmProgramHandler(nullptr);
    }

    static std::string Pattern(std::size_t length, int seed) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 + seed);
        return bytes;
    }
    FileContents ContentsOn(const char* name) { return ContentsOf(ReadFile(mwork_ / name)); }

    static constexpr int kNewAreas = 7;
    fs::path e_;
    DiskUpdate update_;
};

TEST_F(StreamedJournalTest, JournalHoldsTheContentsAsReadAndWritten) {
    struct Case {
        int areas;               // records of FAREA.DAT
        std::size_t farea_tail;  // bytes of an incomplete last record
        int conferences, users;  // USERS.SUP: records of 10 x conferences + 2 x areas bytes
        std::size_t users_tail;
    };
    const Case cases[] = {
        {60, 0, 3, 500, 0},
        {60, 700, 3, 500, 5},
        {120, 1279, 3, 9000, 149},  // several read windows and blocks
        {0, 100, 2, 10, 3},         // no whole area record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "A=" << c.areas << "+" << c.farea_tail
                                        << " U=" << c.users << "+" << c.users_tail);
        update_.Close();
        for (const char* name : {"FAREA.OLD", "USERS.OLD", "FAREA.NEW", "USERS.NEW", "FAREA.ZBK",
                                 "USERS.ZBK", "ZAPOK.JNL"}) {
            fs::remove(mwork_ / name);
        }
        const std::size_t record = 10 * c.conferences + 2 * c.areas;
        WriteFile(mwork_ / "FAREA.DAT", Pattern(1280 * c.areas + c.farea_tail, 1));
        WriteFile(mwork_ / "USERS.SUP", Pattern(record * c.users + c.users_tail, 2));
        drive_.Heal();
        ResetInstallerState();
        BbsRoot = "C:\\BBS";
        CdRoot = "E:\\";
        StartDir = "C:\\";
        VolumeTag = "17";
        ListDir = "C:\\NOP17";
        CdAreaCount = kNewAreas;
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        ArmProgramHandler([](int) { return Outcome::EndRun; });
        drive_.Fail(testing_support::DriveOperation::Replace, 57, -1, "FAREA.ZBK");
        const std::uint64_t farea_read = drive_.BytesRead("FAREA.DAT");
        const std::uint64_t users_read = drive_.BytesRead("USERS.SUP");
        const std::uint64_t farea_work_read = drive_.BytesRead("FAREA.NEW");
        const std::uint64_t users_work_read = drive_.BytesRead("USERS.NEW");

        keys_.Type("1\r");
        ASSERT_TRUE(RunMainLine([&] {
            bbsdata::InsertFileAreas(update_);
            bbsdata::ExtendUserSupplement(update_, static_cast<std::int16_t>(c.conferences),
                                          static_cast<std::int16_t>(c.areas), InsertAt, kNewAreas,
                                          c.users);
            CommitBbsUpdate(update_);
        }));
        ASSERT_TRUE(fs::exists(mwork_ / "ZAPOK.JNL"));
        const std::string bytes = ReadFile(mwork_ / "ZAPOK.JNL");
        Journal journal;
        ASSERT_TRUE(DecodeJournal(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), journal));
        EXPECT_TRUE(journal.farea.present && journal.users.present);
        EXPECT_EQ(journal.farea.before, ContentsOn("FAREA.DAT"));
        EXPECT_EQ(journal.farea.after, ContentsOn("FAREA.NEW"));
        EXPECT_EQ(journal.users.before, ContentsOn("USERS.SUP"));
        EXPECT_EQ(journal.users.after, ContentsOn("USERS.NEW"));
        EXPECT_EQ(journal.farea.after.length, 1280 * (c.areas + kNewAreas));
        EXPECT_EQ(journal.users.after.length, (record + 2 * kNewAreas) * c.users);

        EXPECT_EQ(drive_.BytesRead("FAREA.DAT") - farea_read, journal.farea.before.length);
        EXPECT_EQ(drive_.BytesRead("USERS.SUP") - users_read, journal.users.before.length);
        EXPECT_EQ(drive_.BytesRead("FAREA.NEW"), farea_work_read);
        EXPECT_EQ(drive_.BytesRead("USERS.NEW"), users_work_read);
    }
}

}  // namespace
}  // namespace recovery
