// zapok --undo over whole installations of the sweep's sample tree (a BBS of 3 areas, 1
// conference and 2 users; a CD of 2 areas inserted at area 2): the files byte for byte as
// before, what the BBS did since kept, two disks in turn, every refusal, and the crash sweep
// over the undo itself.
#include "installer/bbs_undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bbsformat/journal.h"
#include "installer/bbs_check.h"
#include "platform/disk/file_system.h"
#include "platform/disk/host_drive.h"
#include "recovery/disk_history.h"
#include "support/crash_run.h"
#include "support/faulty_drive.h"
#include "support/host.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::FaultKind;
using testing_support::BbsFiles;
using testing_support::FilesIn;
using testing_support::Operator;
using testing_support::ReadBbsFiles;
using testing_support::ReadFile;
using testing_support::RunInstallerChild;
using testing_support::WriteFile;

// FAREA.DAT holds one record of this many bytes for each area, so area n starts at byte (n - 1) *
// Area. Area 5 starts at 4 * 1280 = 5120, and a file of 5 areas is 6400 bytes long.
constexpr std::size_t Area = 1280;

class UndoTest : public ::testing::Test {
  protected:
    UndoTest() {
        testing_support::MakeSweepTree(root_);
        pristine_ = ReadBbsFiles(root_);
    }

    void Install() { ASSERT_EQ(RunInstallerChild(root_, {}, Operator::Install).status, 0); }
    // zapok --undo with the drives of the run that installed the disks.
    int Undo(const installer::UndoRequest& request = {}) {
        platform::FileSystem drives;
        drives.Map('C', platform::MakeHostDrive((root_ / "C").string(), false));
        return installer::UndoLastDiskOfRun(drives, "C:\\BBS", out_, err_, request);
    }
    fs::path Mwork() const { return root_ / "C" / "BBS" / "MWORK"; }
    fs::path Lists() const { return root_ / "C" / "NOPV15"; }

    testing_support::StoppedClock clock_;
    testing_support::TempFolder temp_;
    // Built from temp_, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    fs::path root_ = temp_ / "tree";
    BbsFiles pristine_;
    std::string out_, err_;
};

TEST_F(UndoTest, InstallThenUndoGivesBothFilesBackByteForByte) {
    Install();
    ASSERT_TRUE(fs::exists(Lists() / "QOR1.V15"));
    ASSERT_TRUE(fs::exists(root_ / "C" / "IDX" / "001A.V15"));
    ASSERT_EQ(Undo(), 0) << err_;
    const BbsFiles now = ReadBbsFiles(root_);
    EXPECT_TRUE(now.farea == pristine_.farea);
    EXPECT_TRUE(now.users == pristine_.users);
    EXPECT_EQ(out_,
              "zapok: undid disk 1 (volume V15, installed 2024-05-01 12:00:00): areas 2 to 3 "
              "taken out of FAREA.DAT and USERS.SUP; removed C:\\NOPV15\\QOR1.V15, "
              "C:\\NOPV15\\QOR2.V15, C:\\IDX\\001A.V15, C:\\IDX\\002A.V15, C:\\NOPV15\n");
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(fs::exists(Lists())) << "the list directory the disk made goes when empty";
    EXPECT_FALSE(fs::exists(root_ / "C" / "IDX" / "002A.V15"));
    EXPECT_NE(ReadFile(Mwork() / "ZAPOK.HST").find("disk 1 undone 2024-05-01 12:00:00"),
              std::string::npos);
    std::string report;
    installer::CheckBbs((root_ / "C" / "BBS").string(), report);
    EXPECT_NE(report.find("history ZAPOK.HST: 1 disk\n  disk 1: volume V15, installed "
                          "2024-05-01 12:00:00, areas 2 to 3: undone 2024-05-01 12:00:00\n"),
              std::string::npos)
        << report;

    EXPECT_EQ(Undo(), 1);
    EXPECT_EQ(err_, "zapok: nothing to undo: every disk of the history is undone\n");
}

TEST_F(UndoTest, WhatTheBbsDidSinceIsKept) {
    Install();
    std::string farea = ReadFile(Mwork() / "FAREA.DAT");
    std::string users = ReadFile(Mwork() / "USERS.SUP");
    // 3 old areas and 2 new ones make 5 records. A user's record in USERS.SUP is 10 bytes for each
    // conference and 2 for each area: 10 x 1 + 2 x 5 = 20 bytes, and there are 2 users.
    ASSERT_EQ(farea.size(), 5 * Area);
    ASSERT_EQ(users.size(), 2u * 20);
    // The sysop edits old area 1 and old area 3 (record 5 now); a user signs up; a list is
    // changed.
    farea[100] = 'X';
    // Byte 7 of record 5. Once records 2 and 3 are taken out, the same byte is expected at 2 *
    // Area + 7.
    farea[4 * Area + 7] = 'Y';
    WriteFile(Mwork() / "FAREA.DAT", farea);
    // The record of a third user: 10 bytes for the conference, then 2 bytes an area. "aa" is area
    // 1, "NNNN" the disk's areas 2 and 3, "bb" and "cc" the old areas 2 and 3.
    const std::string new_user =
        "cccccccccc"
        "aaNNNNbbcc";
    WriteFile(Mwork() / "USERS.SUP", users + new_user);
    // USERS.DAT has to grow together with USERS.SUP. A USERS.SUP with one user more than the
    // counts give is refused, as a case further down shows.
    WriteFile(Mwork() / "USERS.DAT", ReadFile(Mwork() / "USERS.DAT") + std::string(256, 'u'));
    // QOR2.V15 is no longer what the disk wrote, so the undo must leave it and say so, while the
    // untouched QOR1.V15 still goes.
    WriteFile(Lists() / "QOR2.V15", ReadFile(Lists() / "QOR2.V15") + "a line of the sysop\r\n");

    ASSERT_EQ(Undo(), 0) << err_;
    // The expected file is the old one with the two edits put in by hand. Restoring a saved copy
    // would lose the edits and fail here.
    std::string expected_farea = pristine_.farea;
    expected_farea[100] = 'X';
    expected_farea[2 * Area + 7] = 'Y';
    EXPECT_TRUE(ReadFile(Mwork() / "FAREA.DAT") == expected_farea);
    // The new user loses just the 4 bytes of the disk's areas: 20 - 2 x 2 = 16 bytes remain.
    EXPECT_EQ(ReadFile(Mwork() / "USERS.SUP"), pristine_.users +
                                                   "cccccccccc"
                                                   "aabbcc");
    EXPECT_NE(out_.find("zapok: left C:\\NOPV15\\QOR2.V15 (changed since the disk wrote it)\n"),
              std::string::npos)
        << out_;
    EXPECT_TRUE(fs::exists(Lists() / "QOR2.V15"));
    EXPECT_FALSE(fs::exists(Lists() / "QOR1.V15"));
}

TEST_F(UndoTest, TwoDisksAreUndoneInTurn) {
    Install();
    const BbsFiles first = ReadBbsFiles(root_);
    fs::remove_all(root_ / "E");
    testing_support::Generate("cd", root_ / "E", "--volume 16 --areas 3 --files 1");
    Install();
    ASSERT_EQ(ReadBbsFiles(root_).farea.size(), 8 * Area);
    std::string report;
    installer::CheckBbs((root_ / "C" / "BBS").string(), report);
    // The second disk, inserted at 2 too, moved the first one's areas to 5 and 6.
    EXPECT_NE(report.find("areas 2 to 3: in place\n  disk 2: volume V16"), std::string::npos)
        << report;

    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_NE(out_.find("undid disk 2 (volume V16"), std::string::npos) << out_;
    EXPECT_TRUE(ReadBbsFiles(root_).farea == first.farea);
    EXPECT_TRUE(ReadBbsFiles(root_).users == first.users);
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_NE(out_.find("undid disk 1 (volume V15"), std::string::npos) << out_;
    EXPECT_TRUE(ReadBbsFiles(root_).farea == pristine_.farea);
    EXPECT_TRUE(ReadBbsFiles(root_).users == pristine_.users);
}

// Areas that the BBS's own tool inserted or deleted elsewhere since: the disk's records are
// found by their CRCs where they are now, and taken out there.
TEST_F(UndoTest, TheDiskIsFoundWhereItsAreasAreNow) {
    Install();
    // A new area 1 in front, with a 2-byte entry in front of every user's area entries (after
    // the 10 bytes of the one conference).
    std::string farea = ReadFile(Mwork() / "FAREA.DAT");
    std::string users = ReadFile(Mwork() / "USERS.SUP");
    farea.insert(0, std::string(Area, 'n'));
    for (std::size_t user = 2; user-- > 0;) users.insert(user * 20 + 10, "NN");
    WriteFile(Mwork() / "FAREA.DAT", farea);
    WriteFile(Mwork() / "USERS.SUP", users);
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_NE(out_.find("undid disk 1 (volume V15, installed 2024-05-01 12:00:00): areas 3 to 4 "
                        "(installed as 2 to 3) taken out"),
              std::string::npos)
        << out_;
    std::string expected_users = pristine_.users;
    for (std::size_t user = 2; user-- > 0;) expected_users.insert(user * 16 + 10, "NN");
    EXPECT_TRUE(ReadFile(Mwork() / "FAREA.DAT") == std::string(Area, 'n') + pristine_.farea);
    EXPECT_EQ(ReadFile(Mwork() / "USERS.SUP"), expected_users);
}

// The history names each file by a host path too, and anyone who can write MWORK can edit it:
// zapok --undo reaches a file only by the DOS path that one of the disk's area records names,
// through the drives of the run, and never deletes what another area names.
TEST_F(UndoTest, OnlyWhatTheDisksRecordsNameIsDeletedThroughTheDrivesOfTheRun) {
    Install();
    const fs::path outside = temp_ / "outside" / "SECRET.TXT";
    WriteFile(outside, "not the BBS's");
    const std::string secret = ReadFile(outside);
    const auto crc = [](const std::string& bytes) {
        char text[9];
        std::snprintf(
            text, sizeof text, "%08X",
            platform::Crc32(
                0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        return std::string(text);
    };
    const auto forged = [&](const std::string& dos_path, const fs::path& host) {
        return "  list: " + std::to_string(secret.size()) + " bytes CRC-32 " + crc(secret) + ", " +
               dos_path + " = " + host.string() + "\r\n";
    };
    // A file outside every drive, a BBS file that no disk wrote and a file of the list
    // directory that is no list, each with the bytes that the forged line gives.
    WriteFile(Mwork() / "NOTES.TXT", secret);
    WriteFile(Lists() / "README.TXT", secret);
    // The history's check line is no secret: whoever edits the file can write it anew.
    std::string history = ReadFile(Mwork() / "ZAPOK.HST");
    history.erase(history.rfind("# check: "));
    history += forged("C:\\NOPV15\\QOR9.V15", outside) +
               forged("C:\\BBS\\MWORK\\NOTES.TXT", Mwork() / "NOTES.TXT") +
               forged("C:\\NOPV15\\README.TXT", Lists() / "README.TXT");
    WriteFile(Mwork() / "ZAPOK.HST", history + recovery::HistoryCheckLine(history));
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_EQ(ReadFile(outside), secret);
    EXPECT_EQ(ReadFile(Mwork() / "NOTES.TXT"), secret);
    EXPECT_EQ(ReadFile(Lists() / "README.TXT"), secret);
    for (const char* left :
         {"C:\\NOPV15\\QOR9.V15", "C:\\BBS\\MWORK\\NOTES.TXT", "C:\\NOPV15\\README.TXT"}) {
        EXPECT_NE(out_.find("zapok: left " + std::string(left) + " (no area of the disk names it)"),
                  std::string::npos)
            << out_;
    }
    EXPECT_FALSE(fs::exists(Lists() / "QOR1.V15")) << "the disk's own lists go";
}

TEST_F(UndoTest, ACopyALinkedDirectoryOrTheSameVolumeTwiceKeepTheOtherFiles) {
    // A copy of the BBS undone through its own drives: the original's files stay.
    Install();
    const fs::path original = temp_ / "original";
    testing_support::CopyTree(root_, original);
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_TRUE(fs::exists(original / "C" / "NOPV15" / "QOR1.V15"));
    EXPECT_TRUE(fs::exists(original / "C" / "IDX" / "001A.V15"));

    // The list directory moved away and linked back: the files at the link's target, outside
    // the drive, stay.
    testing_support::CopyTree(original, root_);
    const fs::path away = temp_ / "away";
    fs::rename(Lists(), away);
    fs::create_directory_symlink(away, Lists());
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_TRUE(fs::exists(away / "QOR1.V15"));
    EXPECT_NE(out_.find("zapok: left C:\\NOPV15\\QOR1.V15 (it cannot be read)"), std::string::npos)
        << out_;

    // The same volume installed twice: the areas of the first copy name the same lists and
    // index files, which stay when the second copy is undone.
    fs::remove(Lists());
    testing_support::CopyTree(original, root_);
    Install();
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_TRUE(fs::exists(Lists() / "QOR1.V15"));
    EXPECT_TRUE(fs::exists(root_ / "C" / "IDX" / "001A.V15"));
    EXPECT_NE(out_.find("zapok: left C:\\NOPV15\\QOR1.V15 (another file area names it too)"),
              std::string::npos)
        << out_;
    std::string report;
    installer::CheckBbs((root_ / "C" / "BBS").string(), report);
    EXPECT_NE(report.find("areas 2 to 3: in place\n"), std::string::npos) << report;
}

// The directory that the disk made for its lists goes with them only when nothing else is in it
// and the disk's own records name it: a forged line of the history removes no directory.
TEST_F(UndoTest, TheListDirectoryGoesOnlyWhenTheDiskMadeItAndNothingElseIsInIt) {
    Install();
    const std::string history = ReadFile(Mwork() / "ZAPOK.HST");
    ASSERT_NE(history.find("  list directory made: C:\\NOPV15\r\n"), std::string::npos) << history;
    const fs::path untouched = root_ / "C" / "BBS" / "EMPTY";
    fs::create_directory(untouched);
    const fs::path installed = temp_ / "installed";
    testing_support::CopyTree(root_, installed);

    WriteFile(Lists() / "SYSOP.TXT", "the sysop's own");
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_TRUE(fs::exists(Lists() / "SYSOP.TXT"));
    EXPECT_FALSE(fs::exists(Lists() / "QOR1.V15"));
    EXPECT_NE(out_.find("zapok: left C:\\NOPV15 (the directory of the disk's lists: other files "
                        "are in it)\n"),
              std::string::npos)
        << out_;

    testing_support::CopyTree(installed, root_);
    std::string forged = history;
    const std::string made = "list directory made: C:\\NOPV15";
    forged.replace(forged.find(made), made.size(), "list directory made: C:\\BBS\\EMPTY");
    forged.erase(forged.rfind("# check: "));
    WriteFile(Mwork() / "ZAPOK.HST", forged + recovery::HistoryCheckLine(forged));
    ASSERT_EQ(Undo(), 0) << err_;
    EXPECT_TRUE(fs::exists(untouched));
    EXPECT_TRUE(fs::exists(Lists()));
    EXPECT_EQ(out_.find("EMPTY"), std::string::npos) << out_;
}

// zapok --check with the drives of the run looks at the lists and index files of each disk in
// place through them; without them it says that it did not.
TEST_F(UndoTest, TheCheckNamesTheFilesOfADiskInPlaceThatAreMissingOrChanged) {
    Install();
    const std::string root = (root_ / "C" / "BBS").string();
    platform::FileSystem drives;
    drives.Map('C', platform::MakeHostDrive((root_ / "C").string(), false));
    std::string report;
    EXPECT_EQ(installer::CheckBbs(root, report, false, false, &drives), 0);
    EXPECT_NE(report.find("areas 2 to 3: in place\nconsistent\n"), std::string::npos) << report;

    fs::remove(Lists() / "QOR2.V15");
    WriteFile(root_ / "C" / "IDX" / "001A.V15", "changed by the sysop");
    EXPECT_EQ(installer::CheckBbs(root, report, false, false, &drives), 0);
    EXPECT_NE(report.find("areas 2 to 3: in place\n    missing: C:\\NOPV15\\QOR2.V15\n"
                          "    changed since the disk wrote them: C:\\IDX\\001A.V15\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(installer::CheckBbs(root, report, false, true, &drives), 0);
    EXPECT_EQ(testing_support::JqOf(report,
                                    ".history.shown[0] | [.files_looked_at, "
                                    "(.amiss[] | .state + \" \" + .path)] | @csv"),
              "true,\"missing C:\\NOPV15\\QOR2.V15\",\"changed C:\\IDX\\001A.V15\"\n")
        << report;

    EXPECT_EQ(installer::CheckBbs(root, report), 0);
    EXPECT_NE(report.find("areas 2 to 3: in place\n  the lists and index files of the disks in "
                          "place were not looked at: give the drives of the run (--drive X=DIR) "
                          "with --check\n"),
              std::string::npos)
        << report;
}

// BBSROOT alone: the BBS files are undone, and nothing outside BBSROOT is deleted; what is left
// is named with what to give.
TEST_F(UndoTest, TheShortFormLeavesTheListsAndSaysWhatToGive) {
    Install();
    ASSERT_EQ(installer::UndoLastDisk((root_ / "C" / "BBS").string(), out_, err_), 0) << err_;
    EXPECT_TRUE(ReadBbsFiles(root_).farea == pristine_.farea);
    EXPECT_TRUE(fs::exists(Lists() / "QOR1.V15"));
    EXPECT_NE(out_.find("; no files removed\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("zapok: left C:\\NOPV15\\QOR1.V15 (give the drives of the run to remove "
                        "it)\n"),
              std::string::npos)
        << out_;
}

// The short form was given the BBS by its host path, and its refusals name every file so: a
// file that stands (by its host name) and one that does not, never by the drive it made up.
TEST_F(UndoTest, TheShortFormNamesTheFilesByTheirHostPaths) {
    Install();
    const std::string root = (root_ / "C" / "BBS").string();
    const std::string users = ReadFile(Mwork() / "USERS.SUP");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string why;
    } cases[] = {
        {"USERS.SUP of other counts",
         [&] { WriteFile(Mwork() / "USERS.SUP", users + std::string(20, 'u')); },
         "zapok: " + root + "/MWORK/USERS.SUP does not fit the counts: "},
        {"a directory where the backup goes",
         [&] {
             WriteFile(Mwork() / "USERS.SUP", users);
             fs::remove(Mwork() / "FAREA.OLD");
             fs::create_directory(Mwork() / "FAREA.OLD");
         },
         "zapok: " + root +
             "/MWORK/FAREA.OLD is a directory, where zapok needs a file or nothing; nothing was "
             "undone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_EQ(installer::UndoLastDisk(root, out_, err_), 1);
        EXPECT_TRUE(err_.starts_with(c.why)) << err_;
        EXPECT_EQ(err_.find("C:\\"), std::string::npos) << err_;
    }
}

// A disk chosen by its volume, wherever its areas are now, with the disk installed after it
// kept; the later one undone after it gives the BBS byte for byte as before both.
TEST_F(UndoTest, AChosenDiskGoesAndTheLaterOneStays) {
    Install();
    fs::remove_all(root_ / "E");
    testing_support::Generate("cd", root_ / "E", "--volume 16 --areas 3 --files 1");
    Install();
    const auto undo = [&](const installer::UndoRequest& request) {
        platform::FileSystem drives;
        drives.Map('C', platform::MakeHostDrive((root_ / "C").string(), false));
        return installer::UndoLastDiskOfRun(drives, "C:\\BBS", out_, err_, request);
    };
    const auto mwork = FilesIn(Mwork());
    // A dry run says what the undo would do, and changes nothing.
    ASSERT_EQ(undo({"V15", true}), 0) << err_;
    EXPECT_EQ(out_.substr(0, out_.find('\n')),
              "zapok: dry run: the undo would take disk 1 (volume V15, installed 2024-05-01 "
              "12:00:00) out: areas 5 to 6 (installed as 2 to 3) out of FAREA.DAT and USERS.SUP; "
              "it would remove C:\\NOPV15\\QOR1.V15, C:\\NOPV15\\QOR2.V15, C:\\IDX\\001A.V15, "
              "C:\\IDX\\002A.V15, C:\\NOPV15")
        << out_;
    EXPECT_TRUE(FilesIn(Mwork()) == mwork);
    EXPECT_TRUE(fs::exists(Lists() / "QOR1.V15"));

    ASSERT_EQ(undo({"V15", false}), 0) << err_;
    EXPECT_NE(out_.find("undid disk 1 (volume V15, installed 2024-05-01 12:00:00): areas 5 to 6 "
                        "(installed as 2 to 3)"),
              std::string::npos)
        << out_;
    EXPECT_FALSE(fs::exists(Lists() / "QOR1.V15"));
    EXPECT_TRUE(fs::exists(root_ / "C" / "NOPV16" / "QOR1.V16"));
    EXPECT_EQ(undo({"1", false}), 1);
    EXPECT_EQ(err_, "zapok: nothing to undo: disk 1 (volume V15) was undone 2024-05-01 12:00:00\n");
    EXPECT_EQ(undo({"7", true}), 1);
    EXPECT_EQ(err_,
              "zapok: dry run: nothing to undo: the history has no disk 7 (zapok --check shows its "
              "disks)\n");
    ASSERT_EQ(undo({}), 0) << err_;
    EXPECT_NE(out_.find("undid disk 2 (volume V16"), std::string::npos) << out_;
    EXPECT_TRUE(ReadBbsFiles(root_).farea == pristine_.farea);
    EXPECT_TRUE(ReadBbsFiles(root_).users == pristine_.users);
}

// --undo --json, its dry run and a refusal: one object on standard output that jq reads, with
// the facts of the text, and nothing on standard error.
TEST_F(UndoTest, TheJsonSaysWhatTheTextSays) {
    using testing_support::JqOf;
    Install();
    const std::string disk =
        "[.undone, .disk.number, .disk.volume, .disk.first_area, .disk.last_area, "
        ".disk.installed_first_area, (.removed | join(\" \")), (.left | length), .refused, "
        ".status] | @csv";
    const std::string expected =
        "true,1,\"V15\",2,3,2,\"C:\\NOPV15\\QOR1.V15 C:\\NOPV15\\QOR2.V15 C:\\IDX\\001A.V15 "
        "C:\\IDX\\002A.V15 C:\\NOPV15\",0,,0\n";
    ASSERT_EQ(Undo({"", true, false}), 0) << err_;
    EXPECT_NE(out_.find("areas 2 to 3 out of FAREA.DAT and USERS.SUP; it would remove "
                        "C:\\NOPV15\\QOR1.V15, C:\\NOPV15\\QOR2.V15, C:\\IDX\\001A.V15, "
                        "C:\\IDX\\002A.V15, C:\\NOPV15\n"),
              std::string::npos)
        << out_;
    ASSERT_EQ(Undo({"", true, true}), 0);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(JqOf(out_, ".dry_run"), "true\n") << out_;
    EXPECT_EQ(JqOf(out_, disk), expected) << out_;
    EXPECT_TRUE(fs::exists(Lists() / "QOR1.V15"));

    ASSERT_EQ(Undo({"", false, true}), 0);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(JqOf(out_, ".dry_run"), "false\n") << out_;
    EXPECT_EQ(JqOf(out_, disk), expected) << out_;
    EXPECT_FALSE(fs::exists(Lists() / "QOR1.V15"));
    EXPECT_TRUE(ReadBbsFiles(root_).farea == pristine_.farea);

    ASSERT_EQ(Undo({"", false, true}), 1);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(JqOf(out_, "[.undone, .disk, .refused.reason, .refused.error, .status] | @csv"),
              "false,,\"nothing to undo: every disk of the history is undone\",,1\n")
        << out_;
    // A refusal with the failure behind it gives its number.
    std::string out, err;
    EXPECT_EQ(installer::RefuseUndo("--undo: ZAPOK.CFG cannot be read",
                                    platform::Status::Error(platform::FileNotFound, "missing"),
                                    {"", false, true}, out, err),
              1);
    EXPECT_EQ(JqOf(out, "[.refused.reason, .refused.error] | @csv"),
              "\"--undo: ZAPOK.CFG cannot be read\",53\n")
        << out;
}

TEST_F(UndoTest, TooLittleRoomForTheWorkFilesIsRefusedBeforeTheFirstWrite) {
    Install();
    const auto before = FilesIn(Mwork());
    platform::FileSystem drives;
    testing_support::MapFaultyDrive(drives, 'C', root_ / "C").SetFreeSpace(100);
    EXPECT_EQ(installer::UndoLastDiskOfRun(drives, "C:\\BBS", out_, err_), 1);
    EXPECT_NE(err_.find("zapok: not enough room in C:\\BBS\\MWORK for the work files: "),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find(" bytes needed, 100 free; nothing was undone\n"), std::string::npos)
        << err_;
    EXPECT_TRUE(FilesIn(Mwork()) == before);
}

TEST_F(UndoTest, EveryRefusalChangesNothingAndSaysWhy) {
    Install();
    const fs::path installed = temp_ / "installed";
    testing_support::CopyTree(root_, installed);
    auto change = [&](const char* name, std::size_t at, std::string_view bytes, bool insert) {
        std::string file = ReadFile(Mwork() / name);
        if (insert) {
            file.insert(at, bytes);
        } else {
            file.replace(at, bytes.size(), bytes);
        }
        WriteFile(Mwork() / name, file);
    };
    std::unique_ptr<platform::DirectoryLock> lock;
    platform::FileSystem other;
    other.Map('C', platform::MakeHostDrive((root_ / "C").string(), false));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string why;
    } cases[] = {
        {"a record of the disk edited", [&] { change("FAREA.DAT", 2 * Area + 9, "Z", false); },
         "cannot undo disk 1 (volume V15, areas 2 to 3): the record of area 3 was edited"},
        {"an area inserted among them",
         [&] { change("FAREA.DAT", 2 * Area, std::string(Area, 'n'), true); },
         "cannot undo disk 1 (volume V15, areas 2 to 3): a new area was inserted among its "
         "areas, at area 3"},
        // An area inserted in front without its users' entries: the records are found where
        // they are now, but USERS.SUP no longer fits.
        {"an area inserted in front of them, USERS.SUP left as it was",
         [&] { change("FAREA.DAT", 0, std::string(Area, 'n'), true); },
         "C:\\BBS\\MWORK\\USERS.SUP does not fit the counts: 40 bytes, not 2 users x 22 bytes "
         "(10 x 1 "
         "conference + 2 x 6 areas)"},
        {"USERS.SUP of other counts", [&] { change("USERS.SUP", 0, std::string(20, 'u'), true); },
         "C:\\BBS\\MWORK\\USERS.SUP does not fit the counts: 60 bytes, not 2 users x 20 bytes "
         "(10 x 1 "
         "conference + 2 x 5 areas)"},
        {"another zapok running",
         [&] { ASSERT_TRUE(other.LockDirectory("C:\\BBS\\MWORK", true, lock).ok()); },
         "another zapok is running on the BBS in C:\\BBS"},
        {"no history", [&] { fs::remove(Mwork() / "ZAPOK.HST"); },
         "nothing to undo: no disk was installed by zapok here"},
        // An empty history is no interrupted update: it stays, and nothing is said of it.
        {"an empty history", [&] { WriteFile(Mwork() / "ZAPOK.HST", ""); },
         "nothing to undo: no disk was installed by zapok here"},
        {"a history not understood",
         [&] { change("ZAPOK.HST", ReadFile(Mwork() / "ZAPOK.HST").size(), "junk\r\n", true); },
         "the history C:\\BBS\\MWORK\\ZAPOK.HST cannot be understood (line 16: edited by hand "
         "since zapok wrote "
         "it: a line follows its check line)"},
        {"a history edited in the middle",
         [&] {
             std::string history = ReadFile(Mwork() / "ZAPOK.HST");
             history.replace(history.find("areas 2 to 3"), 12, "areas 2 to 4");
             WriteFile(Mwork() / "ZAPOK.HST", history);
         },
         "the history C:\\BBS\\MWORK\\ZAPOK.HST cannot be understood (line 15: edited by hand "
         "since zapok wrote "
         "it: its check line does not match)"},
        // What settling cannot be sure of, the undo leaves too.
        {"an interrupted update without its journal, after a rename",
         [&] {
             WriteFile(Mwork() / "ZAPOK.HSN", "new");
             fs::copy_file(Mwork() / "ZAPOK.HST", Mwork() / "ZAPOK.HSO",
                           fs::copy_options::overwrite_existing);
         },
         "the journal of an interrupted update is missing or damaged, and a rename of it may "
         "have happened:\n  ZAPOK.JNL: missing\n  ZAPOK: .HST "},
        // The commit's own refusal, in a sentence with the file's path.
        {"a directory where the backup goes",
         [&] {
             fs::remove(Mwork() / "FAREA.OLD");
             fs::create_directory(Mwork() / "FAREA.OLD");
         },
         "zapok: C:\\BBS\\MWORK\\FAREA.OLD is a directory, where zapok needs a file or nothing; "
         "nothing was undone\n"},
        {"a directory at a name of zapok's", [&] { fs::create_directory(Mwork() / "FAREA.NEW"); },
         "something that is not an ordinary file stands at a name of zapok's:\n  FAREA.NEW: a "
         "directory, not an ordinary file\nzapok: nothing was undone; see zapok --check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::CopyTree(installed, root_);
        c.arrange();
        const auto before = FilesIn(Mwork());
        EXPECT_EQ(Undo(), 1);
        lock.reset();
        EXPECT_EQ(out_, "");
        EXPECT_NE(err_.find(c.why), std::string::npos) << err_;
        EXPECT_TRUE(FilesIn(Mwork()) == before);
        EXPECT_TRUE(fs::exists(Lists() / "QOR1.V15"));
    }
}

// The crash sweep over an undo: for every host call that changes a file, a run of the undo
// killed there, cut (writes not yet flushed lost), given a full disk and an I/O error there;
// then zapok is started again. FAREA.DAT, USERS.SUP and the history must all be as the disk left
// them or all as the undo makes them, byte for byte, with no work file or journal left.
TEST_F(UndoTest, CrashSweepOverTheUndo) {
    Install();
    const fs::path installed = temp_ / "installed";
    testing_support::CopyTree(root_, installed);
    const BbsFiles before = ReadBbsFiles(installed);
    const std::string history_before = ReadFile(Mwork() / "ZAPOK.HST");
    const testing_support::ChildResult clean =
        testing_support::RunUndoChild(root_, {FaultKind::Count, 0});
    ASSERT_EQ(clean.status, 0);
    ASSERT_GT(clean.calls, 10);
    const BbsFiles after = ReadBbsFiles(root_);
    const std::string history_after = ReadFile(Mwork() / "ZAPOK.HST");
    ASSERT_TRUE(after.farea == pristine_.farea);

    int runs = 0, lost = 0, finished_again = 0;
    for (FaultKind kind :
         {FaultKind::Kill, FaultKind::PowerCut, FaultKind::DiskFull, FaultKind::IoError}) {
        for (long k = 1; k <= clean.calls; ++k) {
            testing_support::CopyTree(installed, root_);
            const testing_support::ChildResult undo =
                testing_support::RunUndoChild(root_, {kind, k});
            const auto side = [&](std::string& problem) {
                const BbsFiles now = ReadBbsFiles(root_);
                const std::string history = ReadFile(Mwork() / "ZAPOK.HST");
                if (now.farea == before.farea && now.users == before.users &&
                    history == history_before) {
                    return 0;
                }
                if (now.farea == after.farea && now.users == after.users &&
                    history == history_after) {
                    return 1;
                }
                problem += "the files match neither side; ";
                return -1;
            };
            std::string problem;
            // A failure is put right before the undo ends: its status says which side the
            // files are on.
            if (kind == FaultKind::DiskFull || kind == FaultKind::IoError) {
                const int now = side(problem);
                if (now >= 0 && undo.status != (now == 1 ? 0 : 1)) {
                    problem += "exit " + std::to_string(undo.status) + " with the files " +
                               (now == 1 ? "undone; " : "as before; ");
                }
            }
            // After a kill, the undo asked for again ends with the disk undone: it finishes the
            // one that was killed, or does it anew.
            if (kind == FaultKind::Kill) {
                const fs::path killed = temp_ / "killed";
                testing_support::CopyTree(root_, killed);
                // Past the commit point: the journal stands whole (a kill cuts it off short).
                const bool committed =
                    fs::exists(Mwork() / "ZAPOK.JNL") &&
                    fs::file_size(Mwork() / "ZAPOK.JNL") == bbsformat::JournalLength;
                finished_again += committed ? 1 : 0;
                const int again = Undo();
                if (side(problem) != 1) problem += "not undone by the undo asked again; ";
                if (committed && out_.find("zapok: finished the interrupted undo of disk 1 "
                                           "(volume V15)") == std::string::npos) {
                    problem += "the undo asked again did not finish the one killed: " + out_;
                }
                // Only a kill after the commit was finished leaves nothing to undo.
                if (again != 0 && (committed || err_ != "zapok: nothing to undo: every disk of "
                                                        "the history is undone\n")) {
                    problem += "the undo asked again: " + err_;
                }
                testing_support::CopyTree(killed, root_);
            }
            const auto restart = RunInstallerChild(root_, {}, Operator::Restart);
            (void)side(problem);
            if (restart.status != 0)
                problem += "the restart ended with " + std::to_string(restart.status) + "; ";
            for (const char* leftover : {"FAREA.NEW", "FAREA.ZBK", "USERS.NEW", "USERS.ZBK",
                                         "ZAPOK.HSN", "ZAPOK.HSZ", "ZAPOK.JNL"}) {
                if (fs::exists(Mwork() / leftover)) problem += std::string(leftover) + " left; ";
            }
            ++runs;
            if (!problem.empty()) ++lost;
            EXPECT_EQ(problem, "") << static_cast<int>(kind) << ":" << k;
        }
    }
    EXPECT_GT(finished_again, 0) << "no kill came after the undo's commit point";
    std::printf(
        "undo crash sweep: %ld host calls x 4 fault kinds = %d runs, %d lost or "
        "mismatched\n",
        clean.calls, runs, lost);
}

}  // namespace
