// zapok --check on BBS trees built by hand: a journal whose files match neither side of its
// update, and names that hold something else than an ordinary file.
#include "installer/bbs_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/disk/checksum.h"
#include "recovery/disk_history.h"
#include "support/host.h"

namespace installer {

using namespace bbsformat;
using namespace recovery;
namespace {

namespace fs = std::filesystem;

using testing_support::ContentsOf;

// A small consistent BBS in a temporary folder, made anew for each test. Tests change it through
// Put and hand root_, the parent of MWORK, to CheckBbs.
class BbsCheckTest : public ::testing::Test {
  protected:
    BbsCheckTest() {
        fs::create_directories(mwork_);
        // 2 areas, 1 conference, 1 user: a record of 10 + 2 x 2 bytes.
        Put("FAREA.DAT", std::string(2 * 1280, 'a'));
        // USERS.SUP must fit the other three files: one user x (10 x 1 conference + 2 x 2 areas) =
        // 14 bytes. A test that changes the size of one file alone makes the tree inconsistent.
        Put("MCONF.DAT", std::string(256, 'c'));
        Put("USERS.DAT", std::string(256, 'u'));
        Put("USERS.SUP", std::string(14, 's'));
    }

    void Put(const char* name, const std::string& bytes) {
        testing_support::WriteFile(mwork_ / name, bytes);
    }
    std::string Get(const char* name) { return testing_support::ReadFile(mwork_ / name); }

    // A journal of an update from the files as they are to `farea` and `users`.
    void PutJournalTo(const std::string& farea, const std::string& users) {
        // The sides before the update are read from the disk at this moment. Call this while
        // FAREA.DAT and USERS.SUP still hold the old contents; an edit made afterwards is what
        // makes the files differ from the journal.
        Journal journal;
        journal.farea = {true, ContentsOf(Get("FAREA.DAT")), ContentsOf(farea)};
        journal.users = {true, ContentsOf(Get("USERS.SUP")), ContentsOf(users)};
        const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
        Put("ZAPOK.JNL", std::string(bytes.begin(), bytes.end()));
    }

    // Must stay declared ahead of mwork_, whose initializer uses it: members are initialized in
    // the order of their declaration.
    testing_support::TempFolder root_;
    const fs::path mwork_ = root_ / "MWORK";
};

// The cases run in order on one tree, and each builds on the files that the one before left.
// Moving or removing a case changes what the later ones find.
TEST_F(BbsCheckTest, AJournalIsJudgedByTheFilesItDescribes) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> lines;  // each must be in the report
    };
    // The new side has one area more: 3 x 1280 = 3840 bytes, and a user record of 10 + 2 x 3 = 16
    // bytes.
    const std::string farea_new(3 * 1280, 'A'), users_new(16, 'S');
    const Case cases[] = {
        {"the work files hold the new contents",
         [&] {
             PutJournalTo(farea_new, users_new);
             Put("FAREA.NEW", farea_new);
             Put("USERS.NEW", users_new);
         },
         {"journal ZAPOK.JNL: the update was committed; the next start of zapok finishes it\n",
          "start zapok to finish or undo the interrupted update\n"}},
        {"FAREA.DAT edited after the commit",
         [&] {
             PutJournalTo(farea_new, users_new);
             Put("FAREA.NEW", farea_new);
             Put("USERS.NEW", users_new);
             // Same length as the old side but other bytes, so only the checksum can tell that
             // this is not the file the journal describes.
             Put("FAREA.DAT", std::string(2 * 1280, 'e'));
         },
         {"journal ZAPOK.JNL: the files match neither side of the update; the next start of "
          "zapok changes nothing\n",
          "  FAREA.DAT: 2560 bytes as before the update, but another checksum\n",
          "put FAREA.DAT and USERS.SUP right from the backups or a copy, then delete "
          "ZAPOK.JNL\n"}},
        {"killed after FAREA.NEW was renamed, then the journal damaged",
         [&] {
             // Written before FAREA.DAT is replaced below, since it reads the old side from the
             // disk. That old side is now the edited file of the case before.
             PutJournalTo(farea_new, users_new);
             std::string journal = Get("ZAPOK.JNL");
             // One bit is flipped at byte 20 and one at byte 4116; with both changed, the report
             // must call the journal damaged and judge by which files stand.
             journal[20] ^= 1;
             journal[4096 + 20] ^= 1;
             Put("ZAPOK.JNL", journal);
             // The old contents go to FAREA.OLD before the next step overwrites them. That gives
             // the report's .OLD of 2560 bytes beside a .DAT of 3840.
             Put("FAREA.OLD", Get("FAREA.DAT"));
             Put("FAREA.DAT", farea_new);
             fs::remove(mwork_ / "FAREA.NEW");
             Put("USERS.NEW", users_new);
             Put("USERS.ZBK", Get("USERS.SUP"));
         },
         {"journal ZAPOK.JNL: damaged, and a rename of the update may have happened; the next "
          "start of zapok changes nothing\n",
          "  FAREA: .DAT 3840 bytes, .NEW missing, .ZBK missing, .OLD 2560 bytes\n",
          "put FAREA.DAT and USERS.SUP right from the backups or a copy, then delete "
          "ZAPOK.JNL\n"}},
        {"the same, the journal deleted",
         [&] { fs::remove(mwork_ / "ZAPOK.JNL"); },
         {"journal ZAPOK.JNL: missing, and a rename of the update may have happened; the next "
          "start of zapok changes nothing\n",
          "  USERS: .SUP 14 bytes, .NEW 16 bytes, .ZBK 14 bytes, .OLD missing\n"}},
        {"a damaged journal before any rename",
         [&] {
             // Takes away the backups and puts an old-sized FAREA.DAT back, while USERS.NEW still
             // stands from an earlier case. With both .NEW files present and no backup, nothing
             // points to a rename, so the damaged journal is no obstacle to undoing.
             for (const char* name : {"USERS.ZBK", "FAREA.OLD"}) fs::remove(mwork_ / name);
             Put("FAREA.DAT", std::string(2 * 1280, 'a'));
             Put("FAREA.NEW", farea_new);
             // Eight bytes only, a journal cut short, where the earlier case had one of full
             // length with changed bits.
             Put("ZAPOK.JNL", "ZAPOKJNL");
         },
         {"journal ZAPOK.JNL: damaged before any rename; the next start of zapok undoes the "
          "update\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::string report;
        EXPECT_EQ(CheckBbs(root_.path().string(), report), 1);
        for (const std::string& line : c.lines) {
            EXPECT_NE(report.find(line), std::string::npos) << line << "in\n" << report;
        }
        // A pending update is enough for this verdict, even in the cases where the next start
        // would finish or undo it by itself.
        EXPECT_TRUE(report.ends_with("not consistent\n")) << report;
    }
}

// Each round puts one wrong thing at one name, checks, and clears it away again, so these cases do
// not depend on each other.
TEST_F(BbsCheckTest, AnythingButAnOrdinaryFileAtABbsOrWorkNameIsAFinding) {
    struct Case {
        const char* name;
        bool pipe;  // a named pipe, else a directory
        const char* finding;
        bool work_name;  // zapok's own: the start of zapok leaves it, and it must be moved
    };
    const Case cases[] = {
        {"ZAPOK.JNL", false, "ZAPOK.JNL: a directory, not an ordinary file\n", true},
        {"FAREA.NEW", false, "FAREA.NEW: a directory, not an ordinary file\n", true},
        {"USERS.NEW", true, "USERS.NEW: a special file, not an ordinary file\n", true},
        {"FAREA.OLD", false, "FAREA.OLD: a directory, not an ordinary file\n", false},
        {"USERS.SUP", true, "USERS.SUP: a special file, not an ordinary file\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = mwork_ / c.name;
        // Of the names here only USERS.SUP exists in the fresh tree. Its bytes are saved to be put
        // back; for the others `kept` stays empty.
        std::string kept;
        if (fs::exists(path)) kept = Get(c.name);
        // The name must be free, as mkfifo fails on one that exists. Removing a name that is not
        // there is no error.
        fs::remove(path);
        if (c.pipe) {
            // Opening a pipe for reading in the ordinary way waits for a writer, and there is none
            // here: a check that did so would hang instead of reporting.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            fs::create_directory(path);
        }
        std::string report;
        EXPECT_EQ(CheckBbs(root_.path().string(), report), 1);
        EXPECT_NE(report.find(c.finding), std::string::npos) << report;
        // Starting zapok would not clear the obstacle, so the report must not advise it. The
        // search does not hit the phrase "start of zapok", which has another word in between.
        EXPECT_EQ(report.find("start zapok"), std::string::npos) << report;
        if (c.work_name) {
            EXPECT_NE(report.find("move " + std::string(c.name) +
                                  " out of MWORK: zapok makes its own file of that name\n"),
                      std::string::npos)
                << report;
        }
        EXPECT_TRUE(report.ends_with("not consistent\n")) << report;
        // Works for the pipe and for the directory alike, because the directory is empty.
        fs::remove(path);
        if (!kept.empty()) Put(c.name, kept);
    }
    std::string report;
    // With everything put back the tree must pass, which shows that the findings above came from
    // the objects placed there and not from the tree itself.
    EXPECT_EQ(CheckBbs(root_.path().string(), report), 0) << report;
}

// --check --json: the findings that the text says, as jq reads them, with the same status.
TEST_F(BbsCheckTest, TheJsonSaysWhatTheTextSays) {
    struct Case {
        const char* what;
        std::function<void()> make;
        int status;
        std::string query;  // a jq filter over the report
        // Without the newline that jq ends its output with; the loop adds it.
        std::string answer;
    };
    // These cases share one tree as well: USERS.SUP stays at 12 bytes after the second, so the
    // later ones ask only about the work name or the journal. In the first, the 2 records are 2560
    // / 1280, and 14 is the size expected of USERS.SUP.
    const Case cases[] = {
        {"consistent", [] {}, 0,
         "[.verdict, .consistent, (.files[] | select(.name == \"FAREA.DAT\") | .records), "
         "(.files[] | select(.name == \"USERS.SUP\") | .matches, .expected.bytes)] | @csv",
         "\"consistent\",true,2,true,14"},
        {"USERS.SUP too short", [&] { Put("USERS.SUP", std::string(12, 's')); }, 1,
         "[.verdict, (.files[] | select(.name == \"USERS.SUP\") | .bytes, .matches)] | @csv",
         "\"not consistent\",12,false"},
        {"a directory at a work name", [&] { fs::create_directory(mwork_ / "FAREA.NEW"); }, 1,
         "[(.files[] | select(.name == \"FAREA.NEW\") | .found), .in_the_way[0], .advice[0]] "
         "| @csv",
         "\"directory\",\"FAREA.NEW\",\"move FAREA.NEW out of MWORK: zapok makes its own "
         "file of that name\""},
        {"a journal whose files match neither side",
         [&] {
             // The directory of the case before still stands at this name and must go before a
             // file can be written there.
             fs::remove(mwork_ / "FAREA.NEW");
             // Records FAREA.DAT as it is now, filled with 'a'; the 'e' bytes written last then
             // match neither side.
             PutJournalTo(std::string(3 * 1280, 'A'), std::string(16, 'S'));
             Put("FAREA.NEW", std::string(3 * 1280, 'A'));
             Put("USERS.NEW", std::string(16, 'S'));
             Put("FAREA.DAT", std::string(2 * 1280, 'e'));
         },
         1, "[.journal.found, .journal.next_start, .journal.findings[0]] | @csv",
         "\"file\",\"neither side\",\"FAREA.DAT: 2560 bytes as before the update, but "
         "another checksum\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::string text, json;
        EXPECT_EQ(CheckBbs(root_.path().string(), text), c.status);
        // The fourth argument asks for JSON; the third, false, keeps the history to its last
        // disks. Both calls see the same tree, so their statuses must agree.
        EXPECT_EQ(CheckBbs(root_.path().string(), json, false, true), c.status);
        EXPECT_EQ(testing_support::JqOf(json, c.query), c.answer + "\n") << json;
        // The verdict is the text's last line.
        EXPECT_TRUE(text.ends_with(*testing_support::JqOf(json, ".verdict"))) << text;
    }
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// The last five disks of the history, or with --all every one, each told in place or not.
TEST(BbsCheckHistoryTest, TheLastFiveDisksOrAll) {
    testing_support::TempFolder root;
    const std::filesystem::path mwork = root / "MWORK";
    std::filesystem::create_directories(mwork);
    // Six areas, one for each disk of the history below. The files of users and conferences are
    // not made, and the test looks only at what is said of the history, not at the status.
    testing_support::WriteFile(mwork / "FAREA.DAT", std::string(6 * 1280, 'a'));
    std::string history = recovery::HistoryHeader();
    for (int number = 1; number <= 6; ++number) {
        recovery::DiskEntry entry;
        entry.number = number;
        entry.installed = "2024-05-01 12:00:00";
        // Gives V14, V15, V16, V17, V13 and again V14: disk 6 has 6 % 5 + 3 = 4. Disks 1 and 6
        // thus share a volume and differ by their number.
        entry.volume = "V1" + std::to_string(number % 5 + 3);
        entry.first_new_area = entry.last_new_area = entry.insert_at = number;
        entry.new_areas = 1;
        const std::string record(1280, 'a');
        // All six records hold the same bytes and so have the same CRC. The CRC alone cannot tell
        // the disks apart, yet disk 6 must still be reported at area 6.
        entry.record_crcs = {recovery::RecordCrc(
            std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()))};
        history += recovery::EntryText(entry);
    }
    testing_support::WriteFile(mwork / "ZAPOK.HST", history);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        std::string report;
        CheckBbs(root.path().string(), report, all);
        // The heading and the first disk are sought as one piece, so nothing may stand between
        // them. Of six disks the last five begin with disk 2; with `all` the list begins with disk
        // 1.
        EXPECT_NE(report.find(all ? "history ZAPOK.HST: 6 disks\n  disk 1: "
                                  : "history ZAPOK.HST: 6 disks, the last 5\n  disk 2: "),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("  disk 6: volume V14, installed 2024-05-01 12:00:00, areas 6 to 6: "
                              "in place\n"),
                  std::string::npos)
            << report;
        // The same string is used again. The query below can succeed only if CheckBbs replaces the
        // text in it, since jq could not read JSON that follows the text report.
        CheckBbs(root.path().string(), report, all, true);
        // The total is 6 either way, and only the length of the shown list changes. The index -1
        // takes the last one shown, which is disk 6 in both rounds.
        EXPECT_EQ(testing_support::JqOf(
                      report,
                      "[.history.disks, (.history.shown | length), .history.shown[-1].place, "
                      ".history.shown[-1].volume, .history.shown[-1].now_first_area] | @csv"),
                  std::string(all ? "6,6," : "6,5,") + "\"in place\",\"V14\",6\n")
            << report;
    }
}

}  // namespace
}  // namespace installer
