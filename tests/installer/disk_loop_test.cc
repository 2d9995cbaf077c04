// The disk loop: its Y/n questions, the refusal screens and whole installations in-process,
// over sample trees from the project's generator.
#include "installer/disk_loop.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "bbsdata/file_area.h"
#include "installer/startup.h"
#include "platform/cdimage/iso_image_drive.h"
#include "platform/console/stop_request.h"
#include "platform/disk/changer_drive.h"
#include "platform/disk/host_drive.h"
#include "platform/machine/machine.h"
#include "runtime/state.h"
#include "screen/primitives.h"
#include "support/attributes.h"
#include "support/faulty_drive.h"
#include "support/host.h"
#include "support/machine.h"
#include "support/other_process.h"

namespace installer {

using namespace runtime;
namespace {

using namespace testing_support::attributes;

namespace fs = std::filesystem;
using testing_support::FilesIn;
using testing_support::Generate;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Reads back the cells where `text` would stand if it were centred, so a caller compares the
// result with `text` itself. The start is (82 - length) / 2: 24 characters stand at columns 29 to
// 52, with 28 free on each side of the 80. With an odd length the division rounds down and the
// spare blank is on the right: 9 characters stand at 36 to 44.
std::string Centred(const platform::ScreenPicture& screen, int row, std::string_view text) {
    const int start = (82 - static_cast<int>(text.size())) / 2;
    return screen.Text(row, start, start + static_cast<int>(text.size()) - 1);
}

// A disk of the sample CD up to the insertion point: the CD in drive E, the lists on drive C,
// security level 10, C:\UPLOAD and C:\IDX made.
constexpr std::string_view UpToTheInsertionPoint = "E\rC\r10\rC:\\UPLOAD\r\rC:\\IDX\r\r";

// Fixture for tests that call one question or box directly and, through InstallationTest, for
// whole runs. C is the BBS's hard disk and E the CD; the host folders behind them let a test look
// at files without going through the installer.
class DiskLoopTest : public testing_support::MachineTest {
  protected:
    DiskLoopTest() {
        c_ = MapHardDisk('C');
        e_ = MapCdRom('E');
        // The questions and boxes called on their own expect a screen with the frame on it, so it
        // is drawn before the test body starts.
        screen::DrawTitleFrame();
    }

    // Queues the answers before the code under test runs; it takes them one by one as it asks. A
    // test therefore also checks that KeysLeft() is 0 at the end: a key left over means that a
    // question was not asked.
    void Keys(std::string_view keys) { keys_.Type(keys); }

    fs::path c_, e_;
};

TEST_F(DiskLoopTest, AnotherDiskQuestion) {
    struct Case {
        const char* keys;
        bool another;
    } cases[] = {
        {"\r", true},     {"y\r", true},
        {"n\r", false},   {"x\rN\r", false},  // any other character asks again
        {"\x1b\r", true},                     // Esc does nothing: only Enter ends the answer
    };
    for (const Case& c : cases) {
        // Names the script that failed; the checks below are the same for each case.
        SCOPED_TRACE(c.keys);
        Keys(c.keys);
        EXPECT_EQ(AskAnotherDisk(), c.another);
        // With "x\rN\r" this shows that the first answer was refused and the second one read: had
        // "x" been accepted, two keys would be left.
        EXPECT_EQ(keys_.KeysLeft(), 0u);
        // The picture taken at the last wait for a key, thus with the question still on the
        // screen. The live screen is of no use for this, as it has moved on once the answer is in.
        const platform::ScreenPicture& last = keys_.ScreensAtKeyWaits().back();
        // The prompt's last blank at column 62 is the answer field.
        EXPECT_EQ(last.Text(18, 19, 61), "Add another Night Owl CDROM Disk Now (Y/n) ");
        // A yes also leaves its mark at row 16, which is read from the live screen after the call.
        // Nothing is claimed about that row after a no.
        if (c.another) {
            EXPECT_EQ(ScreenText(16, 65, 67), "YES");
            EXPECT_EQ(console_.At(16, 65).attribute, 0x0E);
        }
    }
}

TEST_F(DiskLoopTest, RefusalScreensWaitForAKeyAndAreErased) {
    // One blank for each box. Two keys and two pictures together show that each box waits for
    // exactly one key.
    Keys("  ");
    ShowFormatRefusal();
    ShowVolumeRefusal();
    // The boxes are erased by the time the calls return, so their text can be checked just in the
    // pictures taken while they waited.
    const auto& waits = keys_.ScreensAtKeyWaits();
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].Text(10, 5, 68),
              "This version of Night Owl CDROM Disk does not agree with Zapok's");
    EXPECT_EQ(waits[0].Text(12, 5, 31), "with this version of Zapok.");
    EXPECT_EQ(waits[0].At(10, 5).attribute, YellowOnRed);
    EXPECT_EQ(waits[1].Text(6, 7, 67),
              "This version of Zapok will only process Night Owl CDROM Disks");
    EXPECT_EQ(waits[1].At(6, 7).attribute, 0x1B);
    EXPECT_EQ(Centred(waits[1], 20, "Hit Any Key to Continue!"), "Hit Any Key to Continue!");
    // The live screen after both calls: a cell of either box left behind in rows 4 to 22 would
    // break the row of 80 equal characters.
    for (int row = 4; row <= 22; ++row) {
        EXPECT_EQ(ScreenText(row), std::string(80, '\xdb')) << row;
    }
}

// A whole run: one disk installed into a BBS of 5 areas at area 3, then "N".
class InstallationTest : public DiskLoopTest {
  protected:
    // Builds the BBS and the CD that the expected numbers below rest on: 5 areas give a FAREA.DAT
    // of 5 x 1280 bytes, 3 users a USERS.SUP of 3 x 30, and the CD brings 3 areas of 4 files.
    // Changing these arguments changes most sizes and offsets in the tests.
    InstallationTest() {
        Generate("bbs", c_, "--areas 5 --conferences 2 --users 3");
        Generate("cd", e_, "--volume 17 --areas 3 --files 4");
        // A directory other than the BBS's own, so that a test can tell whether the installer came
        // back to where it was started.
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        mwork_ = c_ / "BBS" / "MWORK";
        // Read before any run, as what the files must be again after an undone disk, and what the
        // backups must hold after a committed one.
        old_farea_ = ReadFile(mwork_ / "FAREA.DAT");
        old_users_ = ReadFile(mwork_ / "USERS.SUP");
    }

    fs::path mwork_;
    std::string old_farea_, old_users_;
};

TEST_F(InstallationTest, OneDiskFromStartToEnd) {
    // After the settings: insert at area 3, Enter for the yes offered at the index question, and N
    // at the question for another disk.
    Keys(std::string(UpToTheInsertionPoint) +
         "3\r"
         "\r"
         "N\r");
    EXPECT_EQ(RunInstaller(), 0);
    EXPECT_EQ(keys_.KeysLeft(), 0u);

    // FAREA.DAT: old 1-2, the CD's 3 areas at 3-5, old 3-5 at 6-8; the old file kept.
    const std::string farea = ReadFile(mwork_ / "FAREA.DAT");
    // The 5 old records and 3 new ones.
    ASSERT_EQ(farea.size(), 8u * 1280);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), old_farea_);
    EXPECT_EQ(farea.substr(0, 2 * 1280), old_farea_.substr(0, 2 * 1280));
    // Old area 3 starts at offset 2 x 1280 and now stands behind 2 old and 3 new records, at 5 x
    // 1280. The whole tail is compared, so a record lost or changed behind the insertion shows
    // here.
    EXPECT_EQ(farea.substr(5 * 1280), old_farea_.substr(2 * 1280));
    for (int j = 1; j <= 3; ++j) {
        SCOPED_TRACE(j);
        std::array<std::uint8_t, 1280> bytes;
        // The CD's area j becomes file area j + 2, whose record has the zero-based index j + 1:
        // for j = 1 that is area 3, at offset 2 x 1280.
        std::copy_n(farea.begin() + (j + 1) * 1280, 1280, bytes.begin());
        const bbsformat::FileAreaRecord record = bbsformat::DecodeFileAreaRecord(bytes);
        const std::string dir = "00" + std::to_string(j) + "A";
        EXPECT_EQ(record.SecurityLevel, 10);
        EXPECT_EQ(record.FilesPath, "E:\\" + dir);
        EXPECT_EQ(record.UploadDir, "C:\\UPLOAD");
        // The lists go to a directory named after the volume on the list drive, while the index
        // files go to the directory given in the settings; FilesPath alone points to the CD.
        EXPECT_EQ(record.ListFilePath, "C:\\NOPV17\\QOR" + std::to_string(j) + ".V17");
        EXPECT_EQ(record.UploadListPath, "C:\\UPLOAD\\FILES.LST");
        EXPECT_EQ(record.IndexFilePath, "C:\\IDX\\" + dir + ".V17");
        // The converted list and the index file that the record names.
        const fs::path list = c_ / "NOPV17" / ("QOR" + std::to_string(j) + ".V17");
        ASSERT_TRUE(fs::exists(list));
        EXPECT_GT(fs::file_size(list), 0u);
        // A converted list is made of units of 78 bytes, so a remainder would mean a line that was
        // cut short or left unconverted.
        EXPECT_EQ(fs::file_size(list) % 78, 0u);
        // 15 bytes for each of the area's 4 files.
        EXPECT_EQ(fs::file_size(c_ / "IDX" / (dir + ".V17")), 4u * 15);
    }

    // USERS.SUP: 3 users of 10 x 2 + 2 x 5 bytes, each with 3 zero entries before old area 3.
    const std::string users = ReadFile(mwork_ / "USERS.SUP");
    EXPECT_EQ(ReadFile(mwork_ / "USERS.OLD"), old_users_);
    ASSERT_EQ(users.size(), 3u * (20 + 16));
    for (int u = 0; u < 3; ++u) {
        const std::string old_record = old_users_.substr(u * 30, 30);
        // The entries are 2 bytes each and start at byte 20. Two areas stay in front of the
        // insertion, so the split is at 20 + 2 x 2 = 24, where 3 x 2 zero bytes go in; the last 6
        // bytes of the old record, for old areas 3 to 5, follow unchanged.
        const std::string expected =
            old_record.substr(0, 24) + std::string(6, '\0') + old_record.substr(24);
        EXPECT_EQ(users.substr(u * 36, 36), expected) << "user " << u + 1;
    }
    EXPECT_FALSE(fs::exists(mwork_ / "TEMP.LST"));
    // The run changes directories on its way and must put the caller's back.
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\START");
}

// Both cases type the same script and differ in the question at which the stop comes, one before
// and one after the commit.
TEST_F(InstallationTest, ASignalPutsTheFilesRightAndEndsWith128PlusItsNumber) {
    // SIGTERM while a question is asked: before the commit the disk is undone, after it the
    // disk is complete; either way no work file is left and the program ends with 143.
    struct Case {
        const char* asked;
        bool installed;
    } cases[] = {
        {"Enter File Area Number to Start Inserting", false},
        {"Create File Area Index Files Now", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // The second case needs a BBS untouched by the first. The generator gives the same bytes
        // for the same arguments, which is why old_farea_ and old_users_, read by the constructor,
        // still serve for the comparison.
        fs::remove_all(c_);
        fs::create_directories(c_);
        Generate("bbs", c_, "--areas 5 --conferences 2 --users 3");
        // The current drive and directory belong to the machine, not to the tree just rebuilt, so
        // they are set again for each run.
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        ASSERT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        // The request is held outside the machine and outlives a run: one left standing would stop
        // the next run as well.
        platform::ClearStop();
        // Called whenever the program waits for a key. It looks for the question on all 25 rows
        // and asks for the stop right there, so the moment does not depend on timing and no real
        // signal is sent.
        keys_.OnKeyWait([&](std::size_t) {
            for (int row = 1; row <= 25; ++row) {
                if (ScreenText(row).find(c.asked) != std::string::npos) {
                    platform::RequestStop(SIGTERM);
                }
            }
        });
        Keys(std::string(UpToTheInsertionPoint) +
             "3\r"
             "\r"
             "N\r");
        // SIGTERM is 15, hence 143.
        EXPECT_EQ(RunInstaller(), 128 + SIGTERM);
        // The callback refers to this round's case, so it is taken off before the round ends.
        keys_.OnKeyWait(nullptr);
        platform::ClearStop();
        while (keys_.KeysLeft() > 0) keys_.ReadKey(std::chrono::milliseconds(0));
        // Compares two truth values: a file equal to its old bytes is right exactly when the disk
        // was not installed.
        EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT") == old_farea_, !c.installed);
        EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP") == old_users_, !c.installed);
        // The backup is made on the way to a commit, so it exists after a complete disk and is
        // absent after an undone one.
        EXPECT_EQ(fs::exists(mwork_ / "FAREA.OLD"), c.installed);
        for (const char* name : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL", "TEMP.LST"}) {
            EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
        }
    }
}

// Two disks in one run: the first is committed, the second fails on the file that the other
// process holds. What the first one made, its backups included, must survive the undoing of the
// second.
TEST_F(InstallationTest, ABbsNodeHoldingFareaStopsTheSecondDiskWithoutUndoingTheFirst) {
    std::unique_ptr<testing_support::FileHeldByAnotherProcess> node;
    std::string farea1, users1;
    const fs::path list1 = c_ / "NOPV17" / "QOR1.V17";
    // While "Add another" waits after the first disk, a BBS node opens FAREA.DAT, and the
    // sysop has added a line to the first disk's first list.
    keys_.OnKeyWait([&](std::size_t) {
        // Fires once, at the first wait at which FAREA.DAT has 5 + 3 = 8 records, thus after the
        // first disk's commit; `node` doubles as the mark that it has fired. The contents are read
        // before the other process opens the file.
        if (node == nullptr && ReadFile(mwork_ / "FAREA.DAT").size() == 8u * 1280) {
            farea1 = ReadFile(mwork_ / "FAREA.DAT");
            users1 = ReadFile(mwork_ / "USERS.SUP");
            // The extra line makes this list differ from what the CD would give again, so the last
            // check can tell a list that was put back from one converted afresh.
            WriteFile(list1, ReadFile(list1) + "Added by the sysop\r\n");
            node = std::make_unique<testing_support::FileHeldByAnotherProcess>(
                c_.string(), "C:\\BBS\\MWORK\\FAREA.DAT", 1280, platform::Sharing::DenyNone);
        }
    });
    // The first disk: insert at area 3, no index files.
    Keys(std::string(UpToTheInsertionPoint) +
         "3\r"
         "N\r");
    // The same volume again: the history's question is answered yes.
    Keys(
        "\r"
        "E\r"
        "Y\r"
        "C\r"
        "\r"
        "\r"
        "\r"
        " ");
    // One installed disk does not make up for one that failed: the status is 1. The summary has a
    // line for each disk, the stop report just the one for the failure.
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(StopReport(),
              "zapok: disk V17 not installed: C:\\BBS\\MWORK\\FAREA.DAT: in use by another "
              "program (error 70)\n");
    EXPECT_EQ(RunSummary(),
              "zapok: disk V17 installed: its 3 areas are file areas 3 to 5, lists in C:\\NOPV17, "
              "no index files made\n"
              "zapok: disk V17 not installed: C:\\BBS\\MWORK\\FAREA.DAT: in use by another "
              "program (error 70)\n");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsHeld());
    EXPECT_EQ(keys_.KeysLeft(), 0u);

    // The last wait was at the box for the failure, closed by the blank that ends the script.
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    EXPECT_EQ(Centred(box, 18, "Error #70"), "Error #70");
    EXPECT_EQ(Centred(box, 19, "Old Files were Restored"), "Old Files were Restored");
    // The counting failed before the second disk made any backup: nothing was put back.
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), farea1);
    // Still the file from before the first disk, with 5 areas. A backup made by the second disk
    // would hold the 8 areas of farea1 instead.
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), old_farea_);
    EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), users1);
    EXPECT_EQ(ReadFile(mwork_ / "USERS.OLD"), old_users_);
    // The second disk's lists replaced the first's and are gone: the first's are back.
    EXPECT_TRUE(ReadFile(list1).ends_with("Added by the sysop\r\n"));
    // The name under which a replaced list is kept; it must be gone once the list is back under
    // its own name.
    EXPECT_FALSE(fs::exists(c_ / "NOPV17" / "QOR1.ZBK"));
}

// Three ways to end before the commit and one that commits, each over the same list directory.
// Ending early must put back both the lists that this run replaced and the one that an earlier
// killed run had set aside.
TEST_F(InstallationTest, ADiskThatEndsBeforeItsCommitLeavesTheListDirectoryAsItWas) {
    // The list directory of an earlier disk of the volume, where a kill left a kept list.
    const std::map<std::string, std::string> before = {{"QOR1.V17", "old list 1\r\n"},
                                                       {"QOR2.V17", "old list 2\r\n"},
                                                       {"QOR2.ZBK", "left by a kill\r\n"},
                                                       {"QOR9.V17", "of another area\r\n"}};
    struct Case {
        const char* how;
        // Run after the trees are generated and before the program starts; empty where the case
        // needs no damage.
        std::function<void()> arrange;
        std::string keys;
        const char* stop_at;  // where a SIGTERM comes, or nothing
        int status;
        bool committed;
    } cases[] = {
        {"Esc at the list drive question after a failure",
         [&] { fs::remove(e_ / "NIGHT" / "TEXT" / "DIR3"); },
         "E\r"
         "C\r"
         " "
         "\x1b",
         nullptr, 1, false},
        {"a failure that ends the run", [&] { fs::remove(mwork_ / "MCONF.DAT"); },
         std::string(UpToTheInsertionPoint) + "3\r ", nullptr, 1, false},
        {"a signal", nullptr, std::string(UpToTheInsertionPoint) + "3\r",
         "Enter File Area Number to Start Inserting", 128 + SIGTERM, false},
        {"the commit", nullptr,
         std::string(UpToTheInsertionPoint) + "3\r"
                                              "\r"
                                              "N\r",
         nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The CD is rebuilt too, because the first case deletes a file from it.
        fs::remove_all(c_);
        fs::remove_all(e_);
        Generate("bbs", c_, "--areas 5 --conferences 2 --users 3");
        Generate("cd", e_, "--volume 17 --areas 3 --files 4");
        for (const auto& [name, bytes] : before) WriteFile(c_ / "NOPV17" / name, bytes);
        if (c.arrange) c.arrange();
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        ASSERT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        platform::ClearStop();
        keys_.OnKeyWait([&](std::size_t) {
            // The null check stands in the loop's condition, so a case without a stopping point
            // never hands a null pointer to find().
            for (int row = 1; c.stop_at != nullptr && row <= 25; ++row) {
                if (ScreenText(row).find(c.stop_at) != std::string::npos) {
                    platform::RequestStop(SIGTERM);
                }
            }
        });
        Keys(c.keys);
        EXPECT_EQ(RunInstaller(), c.status);
        keys_.OnKeyWait(nullptr);
        platform::ClearStop();
        while (keys_.KeysLeft() > 0) keys_.ReadKey(std::chrono::milliseconds(0));

        // The directory as a map from name to contents: one comparison covers missing files,
        // surplus ones such as QOR3.V17 or a .ZBK, and wrong bytes.
        std::map<std::string, std::string> after = FilesIn(c_ / "NOPV17");
        if (!c.committed) {
            // Its own lists deleted, the ones they replaced put back: the list that the kill
            // left kept is the one it replaced.
            EXPECT_EQ(after,
                      (std::map<std::string, std::string>{{"QOR1.V17", before.at("QOR1.V17")},
                                                          {"QOR2.V17", before.at("QOR2.ZBK")},
                                                          {"QOR9.V17", before.at("QOR9.V17")}}));
            continue;
        }
        // The three lists of the new disk and QOR9.V17, which belongs to no area of it. With
        // QOR3.V17 added, the count is 4 only if QOR2.ZBK has gone.
        EXPECT_EQ(after.size(), 4u);
        for (const char* name : {"QOR1.V17", "QOR2.V17", "QOR3.V17"}) {
            // The old lists were 12 bytes long, which is no multiple of 78, so one that was not
            // replaced fails here.
            EXPECT_EQ(after[name].size() % 78, 0u) << name;
        }
        EXPECT_EQ(after["QOR9.V17"], before.at("QOR9.V17"));
    }
}

// Every file below `root` by its path, the history of the disks aside: it holds the time and
// the host paths of the files written.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // Files named ZAPOK are left out except ZAPOK.CFG, so the settings are still compared.
        if (entry.path().stem() == "ZAPOK" && entry.path().extension() != ".CFG") continue;
        // The key is relative to the root, so that trees in two different host folders can be
        // compared name by name.
        files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    }
    return files;
}

// Runs one script twice over equal copies of the BBS, first with the CD as a host directory and
// then as an ISO image, and compares the files of both. The two drives must show the installer the
// same names and contents.
TEST_F(InstallationTest, AnImageOfTheCdInstallsTheSameBytesAsItsTree) {
    const std::string script = std::string(UpToTheInsertionPoint) +
                               "3\r"
                               "\r"
                               "N\r";
    // Copied before the first run, which changes c_, so that the second run starts from the same
    // BBS.
    const fs::path bbs_before = temp_ / "bbs-before";
    fs::copy(c_, bbs_before, fs::copy_options::recursive);
    Keys(script);
    ASSERT_EQ(RunInstaller(), 0);
    const std::map<std::string, std::string> from_tree = FilesBelow(c_);

    // The same disk as an image with Rock Ridge and Joliet names, in a new machine.
    const fs::path image = temp_ / "disk.iso";
    // Needs the genisoimage program on the host; the test ends here if it cannot be run.
    ASSERT_TRUE(testing_support::Succeeds(
        {"genisoimage", "-quiet", "-R", "-J", "-o", image.string(), e_.string()}));
    // A second machine beside the fixture's, with its own drives, keys and screen. From here on
    // `fs` as an object is this file system, while `fs::` is still the namespace.
    platform::FileSystem fs;
    platform::HeadlessBackend keys;
    platform::Console console(keys);
    fs.Map('C', platform::MakeHostDrive(bbs_before.string(), false));
    std::string problem;
    fs.Map('E', platform::MakeIsoImageDrive(image.string(), problem));
    // The image drive reports trouble in opening through this string; empty means that it can be
    // used.
    ASSERT_EQ(problem, "");
    ASSERT_TRUE(fs.ChangeDirectory("C:\\START").ok());
    // The installer works on whichever machine is attached, and its own state outlives a run. Both
    // have to be changed over, or the second run would use the first one's drives or answers.
    platform::Attach(fs, console);
    ResetInstallerState();
    keys.Type(script);
    ASSERT_EQ(RunInstaller(), 0);
    EXPECT_EQ(keys.KeysLeft(), 0u);
    // Back to the fixture's machine before the local one is destroyed at the end of the test.
    platform::Attach(fs_, console_);

    const std::map<std::string, std::string> from_image = FilesBelow(bbs_before);
    // Equal counts, together with each path of the one tree found in the other, make the two sets
    // of names equal.
    ASSERT_EQ(from_image.size(), from_tree.size());
    for (const auto& [path, bytes] : from_tree) {
        SCOPED_TRACE(path);
        ASSERT_EQ(from_image.count(path), 1u);
        // A plain truth value keeps whole binary files out of the failure message; the trace names
        // the path.
        EXPECT_TRUE(from_image.at(path) == bytes);
    }
}

TEST_F(InstallationTest, ARefusedDiskThenNoTouchesNoBbsFile) {
    // Replaces the fixture's volume 17 by one outside the accepted range of 13 to 17.
    Generate("cd", e_, "--volume 18 --areas 3");
    Keys(
        "E\r"
        " "
        "N\r");
    // Answering N afterwards does not turn the refused disk into a success.
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(StopReport(),
              "zapok: disk V18 not installed: only volumes 13 to 17 can be installed\n");
    EXPECT_EQ(RunSummary(),
              "zapok: disk V18 not installed: only volumes 13 to 17 can be installed\n");
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), old_farea_);
    EXPECT_FALSE(fs::exists(mwork_ / "FAREA.OLD"));
    // The refusal comes before anything is written: no list directory was made, and the script has
    // no answer for a list drive.
    EXPECT_FALSE(fs::exists(c_ / "NOPV18"));
}

// Plants links under final names and under work names. Opening such a name and rewriting it in
// place would change the outside file as well; removing the name and making a new file leaves it
// alone.
TEST_F(InstallationTest, HardLinksToAFileOutsideTheDriveAreNeverWrittenThrough) {
    // Names in the list and index directories, and at their work names, lead to a file
    // outside drive C.
    const fs::path outside = temp_ / "outside.txt";
    WriteFile(outside, "not the BBS's");
    for (const fs::path& name :
         {c_ / "NOPV17" / "QOR1.V17", c_ / "NOPV17" / "QOR2.$$$", c_ / "IDX" / "001A.V17",
          c_ / "IDX" / "002A.$$$", mwork_ / "TEMP.$$$"}) {
        fs::create_directories(name.parent_path());
        // The new name leads to the same file, so the link count rises from 1 to 6 over the five
        // names.
        fs::create_hard_link(outside, name);
    }
    // C:\\IDX exists: no question to make it.
    Keys(
        "E\r"
        "C\r"
        "10\r"
        "C:\\UPLOAD\r"
        "\r"
        "C:\\IDX\r"
        "3\r"
        "\r"
        "N\r");
    EXPECT_EQ(RunInstaller(), 0);
    EXPECT_EQ(keys_.KeysLeft(), 0u);

    EXPECT_EQ(ReadFile(outside), "not the BBS's");
    // Back from 6 to 1. The contents alone would not show a planted name that was skipped and
    // still leads outside.
    EXPECT_EQ(fs::hard_link_count(outside), 1u) << "every planted name was replaced";
    for (int j = 1; j <= 3; ++j) {
        SCOPED_TRACE(j);
        const std::string list = ReadFile(c_ / "NOPV17" / ("QOR" + std::to_string(j) + ".V17"));
        EXPECT_GT(list.size(), 0u);
        EXPECT_EQ(list.size() % 78, 0u);
        EXPECT_EQ(fs::file_size(c_ / "IDX" / ("00" + std::to_string(j) + "A.V17")), 4u * 15);
    }
    for (const fs::path& dir : {c_ / "NOPV17", c_ / "IDX", mwork_}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            // Work names are renamed or removed by the end of the run, the two planted for lists
            // and indexes and TEMP.$$$ among them.
            EXPECT_NE(entry.path().extension(), ".$$$") << entry.path();
        }
    }
}

// The step works through the areas in order: 001A is finished, 002A fails, and giving up there
// leaves 003A undone. The finished file is kept.
TEST_F(InstallationTest, AnIndexStepThatCannotSucceedLeavesNoIndexAndFails) {
    // An area directory missing on the CD: the step is given up with Esc at its message.
    fs::remove_all(e_ / "002A");
    // Esc gives the step up, the blank closes the box that follows, and N ends the run.
    Keys(std::string(UpToTheInsertionPoint) +
         "3\r"
         "\r"
         "\x1b"
         " "
         "N\r");
    // The areas were inserted, yet the status is 1 because the index files the operator asked for
    // are not all there.
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    EXPECT_EQ(fs::file_size(c_ / "IDX" / "001A.V17"), 4u * 15);
    EXPECT_FALSE(fs::exists(c_ / "IDX" / "002A.V17")) << "no empty index file";
    EXPECT_FALSE(fs::exists(c_ / "IDX" / "002A.$$$"));
    EXPECT_FALSE(fs::exists(c_ / "IDX" / "003A.V17")) << "the step never reached it";
}

TEST_F(InstallationTest, AVolumeTagOfTwoCharactersStillFindsTheAreaDirectories) {
    // "Night Owl's 17": the tag is "17" (volume 7), and the names end in ".17".
    const fs::path dir0 = e_ / "NIGHT" / "TEXT" / "DIR0";
    std::string list = ReadFile(dir0);
    // Exchanges the first line of DIR0, up to its line end, and leaves the rest of the list alone.
    list.replace(0, list.find("\r\n"), "Night Owl's 17");
    WriteFile(dir0, list);
    Keys(std::string(UpToTheInsertionPoint) +
         "3\r"
         "\r"
         "N\r");
    EXPECT_EQ(RunInstaller(), 0);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    for (int j = 1; j <= 3; ++j) {
        // The ending of the index names comes from the tag, so it is ".17" here where the other
        // tests have ".V17". Four entries of 15 bytes show that the directories on the CD were
        // still found.
        EXPECT_EQ(fs::file_size(c_ / "IDX" / ("00" + std::to_string(j) + "A.17")), 4u * 15) << j;
    }
}

// The number of conferences, the number of areas and the size of USERS.SUP have to fit together
// before records can be widened. Two cases make them disagree; the third gives 32768 conferences,
// one more than a signed 16-bit count holds, and ends in Error #6 instead of the message.
TEST_F(InstallationTest, CountsThatDoNotFitUsersSupLeaveTheFilesAsTheyWere) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& mwork)> arrange;
        // The emptied FAREA.DAT has no areas, so 1 is the place to insert there.
        const char* insert_at;
        const char* row12;  // of the box that ends the disk
    } cases[] = {
        {"MCONF.DAT missing", [](const fs::path& m) { fs::remove(m / "MCONF.DAT"); }, "3",
         "USERS.SUP does NOT Match the Other BBS Files!"},
        {"MCONF.DAT of 32768 records",
         [](const fs::path& m) { fs::resize_file(m / "MCONF.DAT", 32768 * 256); }, "3", nullptr},
        {"FAREA.DAT emptied", [](const fs::path& m) { fs::resize_file(m / "FAREA.DAT", 0); }, "1",
         "USERS.SUP does NOT Match the Other BBS Files!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(c_);
        fs::create_directories(c_);
        Generate("bbs", c_, "--areas 5 --conferences 2 --users 3");
        // The damage is done before FAREA.DAT is read for comparison, since one case empties that
        // very file. USERS.SUP is left alone by all three, so the constructor's copy still holds.
        c.arrange(mwork_);
        const std::string farea = ReadFile(mwork_ / "FAREA.DAT");
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        ASSERT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        Keys(std::string(UpToTheInsertionPoint));
        Keys(std::string(c.insert_at) +
             "\r"
             " ");
        // The blank closes the box, and the run ends without the question for another disk.
        EXPECT_EQ(RunInstaller(), 1);
        EXPECT_EQ(keys_.KeysLeft(), 0u);
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        if (c.row12 != nullptr) {
            EXPECT_NE(box.Text(14).find(c.row12), std::string::npos) << box.Text(14);
        } else {
            // Refused as an area count that overflows is.
            EXPECT_EQ(Centred(box, 18, "Error #6"), "Error #6");
        }
        EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), farea);
        EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), old_users_);
        // Neither new files nor backups: the counts are checked before a backup is made.
        for (const char* name : {"FAREA.NEW", "USERS.NEW", "FAREA.OLD", "USERS.OLD"}) {
            EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
        }
    }
}

// The exit status of whole runs on a drive C that fails where a case says, and the lines that
// say why, each on a BBS and a CD of its own.
class ExitStatusTest;
// One whole run: the keys, the damage done beforehand, and what must come out on both streams. The
// case's arrangement gets the fixture itself, because the drives and folders to damage exist just
// while its test runs; the class is declared ahead for that.
struct ExitStatusCase {
    const char* what;
    std::string keys;
    std::function<void(ExitStatusTest&)> arrange;
    int status;
    std::string summary;  // standard output
    std::string report;   // standard error
};
// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const ExitStatusCase& c, std::ostream* out) { *out << c.what; }

class ExitStatusTest : public testing_support::MachineTest,
                       public testing::WithParamInterface<ExitStatusCase> {
  public:
    ExitStatusTest()
        : c_(temp_ / "C"),
          e_(temp_ / "E"),
          c_drive_(testing_support::MapFaultyDrive(fs_, 'C', c_)),
          e_drive_(testing_support::MapFaultyDrive(fs_, 'E', e_, true)) {
        Generate("bbs", c_, "--areas 5 --conferences 2 --users 3");
        Generate("cd", e_, "--volume 17 --areas 3 --files 4");
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
    }

    // Declared ahead of the drives on purpose: members are initialised in the order of their
    // declaration, and the drives are mapped onto these paths.
    fs::path c_, e_;
    // References to the mapped drives, kept so that a case can order failures on them after the
    // constructor has filled both trees undisturbed.
    testing_support::FaultyDrive& c_drive_;
    testing_support::FaultyDrive& e_drive_;
};

// Checks one run from three sides that must agree: the exit status, the lines on the two streams
// and the JSON.
TEST_P(ExitStatusTest, OneWhenADiskThatWasBegunWasNotInstalledAndTheLinesSayWhy) {
    const ExitStatusCase& c = GetParam();
    // Comes after the trees are generated, so an ordered failure meets the installer and not the
    // generator.
    if (c.arrange) c.arrange(*this);
    keys_.Type(c.keys);
    EXPECT_EQ(RunInstaller(), c.status);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    EXPECT_EQ(RunSummary(), c.summary);
    // The jq program prints the status on the first line and then one line for each disk,
    // `outcome|reason|error`, with "-" for a value that is null.
    EXPECT_EQ(StopReport(), c.report);
    // The JSON of the run: a disk for each summary line, in the same words.
    const std::optional<std::string> disks =
        testing_support::JqOf(RunJson(LastRun()),
                              ".status, (.disks[] | [.outcome, .failure.reason, .failure.error] | "
                              "map(. // \"-\" | tostring) | join(\"|\"))");
    ASSERT_TRUE(disks);
    std::istringstream summary(c.summary), json(*disks);
    std::string line, disk;
    std::getline(json, disk);
    EXPECT_EQ(disk, std::to_string(c.status));
    // Walks the summary and the JSON side by side; the n-th line must tell of the n-th disk.
    while (std::getline(summary, line)) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(std::getline(json, disk));
        const std::string outcome = disk.substr(0, disk.find('|'));
        // What stands between the first and the last bar, so a reason with a bar in it stays
        // whole. For "not installed" (13 characters) the reason starts at index 14.
        const std::string reason =
            disk.substr(outcome.size() + 1, disk.rfind('|') - outcome.size() - 1);
        const std::string error = disk.substr(disk.rfind('|') + 1);
        // A disk whose index step gave up also has "installed:" in its line, so the two failing
        // wordings are looked for first and "installed" is what remains.
        EXPECT_EQ(outcome, line.find(" not installed") != std::string::npos ? "not installed"
                           : line.find("not all made") != std::string::npos
                               ? "index files not all made"
                               : "installed");
        if (reason != "-") {
            EXPECT_TRUE(line.ends_with(reason)) << reason;
        }
        // The JSON has an error number exactly when the line shows one; a refusal or an Esc has a
        // reason without a number.
        EXPECT_EQ(error == "-", line.find("(error ") == std::string::npos) << error;
        if (error != "-") {
            EXPECT_NE(line.find("(error " + error + ")"), std::string::npos);
        }
    }
    // No disk in the JSON beyond the lines of the summary.
    EXPECT_FALSE(std::getline(json, disk)) << disk;
    // The lists stay with the disk's committed areas; a disk that ended before leaves none.
    if (fs::exists(c_ / "NOPV17")) {
        // Three lists once V17 is committed, even if its index step failed later, and an empty
        // directory otherwise. "disk V17 installed: " is not found in a line that says "not
        // installed".
        EXPECT_EQ(FilesIn(c_ / "NOPV17").size(),
                  c.summary.find("disk V17 installed: ") != std::string::npos ? 3u : 0u);
    }
}

using testing_support::DriveOperation;
// Up to the insertion point: the CD, the list drive, the three settings.
const std::string Settings = std::string(UpToTheInsertionPoint);
// The start shared by the lines of a committed disk, with areas 3 to 5 because those cases insert
// at 3; each case adds its own ending about the index files.
const std::string Installed =
    "zapok: disk V17 installed: its 3 areas are file areas 3 to 5, lists in C:\\NOPV17, ";

// The scripts show where a failure comes. The failing write to FAREA.NEW is met after the area
// number "3", the failing open before it is asked, so that script goes from the settings straight
// to Esc. After the damaged CD the next disk is answered from the start, settings included, as the
// first one never reached them.
INSTANTIATE_TEST_SUITE_P(
    Runs, ExitStatusTest,
    testing::Values(
        ExitStatusCase{"Esc at the first question", "\x1b", nullptr, 0, "", ""},
        ExitStatusCase{"installed, index files made",
                       Settings + "3\r"
                                  "\r"
                                  "N\r",
                       nullptr, 0, Installed + "index files in C:\\IDX\n", ""},
        ExitStatusCase{"installed, then Esc at the next CD",
                       Settings + "3\r"
                                  "N\r"
                                  "\r"
                                  "\x1b",
                       nullptr, 0, Installed + "no index files made\n", ""},
        ExitStatusCase{"a refused CD",
                       "E\r"
                       " "
                       "N\r",
                       [](ExitStatusTest& t) { Generate("cd", t.e_, "--volume 18 --areas 3"); }, 1,
                       "zapok: disk V18 not installed: only volumes 13 to 17 can be installed\n",
                       "zapok: disk V18 not installed: only volumes 13 to 17 can be installed\n"},
        ExitStatusCase{"Esc at the list drive question",
                       "E\r"
                       "\x1b",
                       nullptr, 1,
                       "zapok: disk V17 not installed: Esc at the list drive question\n",
                       "zapok: disk V17 not installed: Esc at the list drive question\n"},
        ExitStatusCase{
            "a damaged CD image, then the next disk",
            "E\r"
            "C\r"
            " "
            "\r" +
                Settings +
                "3\r"
                "\r"
                "N\r",
            // The reader tries a failed read again once: both tries fail, the next disk's read
            // does not.
            [](ExitStatusTest& t) {
                // Two failures use up the read and its repetition. The next disk reads the same
                // DIR2 without trouble, and the status is still 1 for the first.
                t.e_drive_.Fail(DriveOperation::Read, platform::DiskMediaError, 2, "DIR2");
            },
            1,
            "zapok: disk V17 not installed: the CD image is damaged at E:\\NIGHT\\TEXT\\DIR2: "
            "failure made by the test (error 72)\n" +
                Installed + "index files in C:\\IDX\n",
            "zapok: disk V17 not installed: the CD image is damaged at E:\\NIGHT\\TEXT\\DIR2: "
            "failure made by the test (error 72)\n"},
        ExitStatusCase{
            "a damaged CD image met by the insertion", Settings + " ",
            [](ExitStatusTest& t) {
                // All the settings are answered before the blank closes the box, so this failure
                // on DIR0 comes later than the one on DIR2 above, when the insertion begins.
                t.e_drive_.Fail(DriveOperation::Open, platform::DiskMediaError, 1, "DIR0", 1);
            },
            1,
            "zapok: disk V17 not installed: the CD image is damaged: failure made by the test "
            "(error 72)\n",
            "zapok: disk V17 not installed: the CD image is damaged: failure made by the test "
            "(error 72)\n"},
        ExitStatusCase{
            "a full disk during the insertion",
            Settings + "3\r"
                       " ",
            [](ExitStatusTest& t) { t.c_drive_.Fail(DriveOperation::Write, 61, -1, "FAREA.NEW"); },
            1, "zapok: disk V17 not installed: failure made by the test (error 61)\n",
            "zapok: disk V17 not installed: failure made by the test (error 61)\n"},
        ExitStatusCase{
            "Esc at a retry box", Settings + "\x1b",
            [](ExitStatusTest& t) { t.c_drive_.Fail(DriveOperation::Open, 57, -1, "FAREA.NEW"); },
            1, "zapok: disk V17 not installed: failure made by the test (error 57)\n",
            "zapok: disk V17 not installed: failure made by the test (error 57)\n"},
        ExitStatusCase{
            "the index step given up",
            Settings + "3\r"
                       "\r"
                       "\x1b"
                       " "
                       "N\r",
            [](ExitStatusTest& t) { fs::remove_all(t.e_ / "002A"); }, 1,
            Installed + "index files not all made: the index file step gave up: E:\\002A: not "
                        "found (error 76)\n",
            Installed + "index files not all made: the index file step gave up: E:\\002A: not "
                        "found (error 76)\n"}),
    [](const testing::TestParamInfo<ExitStatusCase>& info) {
        // GoogleTest takes letters, digits and underscores in a test name and wants each name
        // once, so two descriptions must differ in more than blanks and punctuation.
        std::string name;
        for (const char ch : std::string(info.param.what)) {
            // isalnum() is undefined for a negative char, hence the cast.
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        }
        return name;
    });

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// The box for a volume installed already gives its areas where they are now: an area that
// the BBS's own tool put in front moved them up.
TEST_F(InstallationTest, AVolumeInstalledAlreadyIsShownWhereItsAreasAreNow) {
    Keys(std::string(UpToTheInsertionPoint) + "3\r\rN\r");
    ASSERT_EQ(RunInstaller(), 0);
    // One record put in front of the 8 moves the disk's areas from 3 to 5 up to 4 to 6, without
    // the installer knowing of it.
    testing_support::WriteFile(mwork_ / "FAREA.DAT",
                               std::string(1280, 'n') + ReadFile(mwork_ / "FAREA.DAT"));
    // The pictures of the first run stay in the list, so the search below starts behind them.
    const std::size_t first_wait = keys_.ScreensAtKeyWaits().size();
    // Enter at the box for the volume declines the second installation, where another test answers
    // Y to go on; N then ends the run. A declined disk counts as not installed, hence status 1.
    Keys("E\r\rN\r");
    EXPECT_EQ(RunInstaller(), 1);
    bool shown = false;
    for (std::size_t i = first_wait; i < keys_.ScreensAtKeyWaits().size(); ++i) {
        const platform::ScreenPicture& screen = keys_.ScreensAtKeyWaits()[i];
        // One picture with the text is enough; later screens do not clear the mark.
        shown |= screen.Text(19).find("File Areas 4 to 6, Installed ") != std::string::npos;
    }
    EXPECT_TRUE(shown);
    EXPECT_NE(RunSummary().find("volume V17 is installed already, as file areas 4 to 6"),
              std::string::npos)
        << RunSummary();
}

// The summary gives each disk of a run its areas where they are at the end of the run.
TEST(DiskReportTest, AreasAreNumberedAsTheLaterDisksLeftThem) {
    // Just the fields needed for the numbering; insert_at and first_area are equal for a disk as
    // it is committed.
    const auto disk = [](std::int16_t insert_at, std::int16_t first, std::int16_t last) {
        runtime::DiskReport report;
        report.committed = true;
        report.insert_at = insert_at;
        report.first_area = first;
        report.last_area = last;
        return report;
    };
    std::vector<runtime::DiskReport> disks = {disk(2, 2, 3), disk(2, 2, 4), disk(9, 9, 9),
                                              disk(1, 1, 1)};
    // Changes the reports in place. An area moves up by the size of each later disk that was
    // inserted at or in front of it.
    NumberAreasAsTheyAreNow(disks);
    // The second disk's 3 areas and the last one's area went in front of the first disk's;
    // the third disk's went behind every earlier one.
    EXPECT_EQ(disks[0].first_area, 6);
    EXPECT_EQ(disks[0].last_area, 7);
    EXPECT_EQ(disks[1].first_area, 3);
    // From 9, moved by the single area that the last disk put at 1.
    EXPECT_EQ(disks[2].first_area, 10);
    EXPECT_EQ(disks[3].first_area, 1);
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// Drive E as a CD changer of three sample CDs (host directories), volumes 13, 18 (refused)
// and 15, over a BBS of 2 areas on C.
class ChangerTest : public testing_support::MachineTest {
  protected:
    ChangerTest() {
        c_ = MapHardDisk('C');
        Generate("bbs", c_, "--areas 2 --conferences 1 --users 2");
        std::vector<platform::ShelfMedium> shelf;
        // The order here is the order on the shelf. The refused volume stands in the middle, so
        // the test also shows that a refusal does not keep the changer from going on to the next.
        for (const char* volume : {"13", "18", "15"}) {
            const fs::path cd = temp_ / ("V" + std::string(volume));
            Generate("cd", cd, std::string("--volume ") + volume + " --areas 2");
            // The folder's name becomes the medium's label, which the CD box shows as "V13".
            shelf.push_back({cd.filename().string(), platform::MakeHostDrive(cd.string(), true)});
        }
        // The shelf is moved in, so the changer owns the three drives and `shelf` is not to be
        // used afterwards.
        fs_.Map('E', platform::MakeChangerDrive(std::move(shelf)));
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
    }

    fs::path c_;
};

TEST_F(ChangerTest, EachAddAnotherPutsTheNextMediumInAndNoIsTheDefaultAfterTheLast) {
    keys_.Type(std::string(UpToTheInsertionPoint) + "3\r\r\r");  // V13 after the 2 areas
    keys_.Type("E\r \r");                                        // V18 refused
    // Three Enters take the settings as offered, 1 is the insertion point, and the next Enter
    // takes the index files. The last one is the same key that meant yes after the first two
    // disks.
    keys_.Type("E\rC\r\r\r\r1\r\r\r");                           // V15 first; then No
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    // V13 went in at area 3 with 2 areas, thus 3 to 4. V15 then put 2 in front at area 1, so the
    // summary gives V13 as 5 to 6.
    EXPECT_EQ(RunSummary(),
              "zapok: disk V13 installed: its 2 areas are file areas 5 to 6, lists in C:\\NOPV13, "
              "index files in C:\\IDX\n"
              "zapok: disk V18 not installed: only volumes 13 to 17 can be installed\n"
              "zapok: disk V15 installed: its 2 areas are file areas 1 to 2, lists in C:\\NOPV15, "
              "index files in C:\\IDX\n");

    // The CD box names the medium in the drive, in the CD's colours; the question after the
    // last medium offers No.
    std::vector<std::string> boxes, another;
    for (const platform::ScreenPicture& screen : keys_.ScreensAtKeyWaits()) {
        const std::string row5 = screen.Text(5, 5, 55);
        if (row5.starts_with("Installing CDROM from Drive E:\\  Disk") &&
            (boxes.empty() || boxes.back() != row5)) {
            boxes.push_back(row5);
            EXPECT_EQ(screen.At(5, 36).attribute, 0x1E);
        }
        const std::string question = screen.Text(18, 19, 61);
        // Repetitions are kept here. Each of the three answers is a single Enter, so the question
        // is pictured once for each disk.
        if (question.starts_with("Add another")) another.push_back(question);
    }
    // (The refusal of V18 covers its box.)
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Installing CDROM from Drive E:\\  Disk 1 of 3: V13  ",
                                        "Installing CDROM from Drive E:\\  Disk 3 of 3: V15  "}));
    EXPECT_EQ(another, (std::vector<std::string>{"Add another Night Owl CDROM Disk Now (Y/n) ",
                                                 "Add another Night Owl CDROM Disk Now (Y/n) ",
                                                 "Add another Night Owl CDROM Disk Now (y/N) "}));
}

}  // namespace
}  // namespace installer
