// The crash-safe replacement of the BBS files in-process: the journal's bytes, settling every
// state an interruption can leave, the start-up's boxes, the lock against a second zapok and a
// stop by a signal in the middle of a disk.
#include "installer/safe_update.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "installer/dispatch.h"
#include "installer/error_recovery.h"
#include "installer/startup.h"
#include "installer/state.h"
#include "platform/files.h"
#include "platform/stop_request.h"
#include "support/machine.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// The length and CRC-32 of a text, the pair a journal keeps for each side of a file. The tests
// build journals from the same short strings they put on disk, so a file matches a side exactly
// when it holds that string.
FileContents ContentsOf(const std::string& bytes) {
    return {bytes.size(),
            Crc32(0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))};
}

TEST(JournalTest, RoundTripAndEveryDamageRejected) {
    // The checksums 0xAABBCCDD and 0xFFFFFFFF have their top bit set, and the lengths differ from
    // each other, so a field decoded with a wrong sign or from a neighbour's place does not
    // compare equal.
    Journal journal;
    journal.farea = {true, {1280, 0x11223344}, {3840, 0xAABBCCDD}};
    journal.users = {true, {30, 7}, {36, 0xFFFFFFFF}};
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    // Asserted, not just expected: the eight bytes read next and the span cut to JournalLength - 1
    // below both need a buffer of this size.
    ASSERT_EQ(bytes.size(), JournalLength);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "ZAPOKJNL");
    Journal decoded;
    ASSERT_TRUE(DecodeJournal(bytes, decoded));
    EXPECT_EQ(decoded.farea.after, journal.farea.after);
    EXPECT_EQ(decoded.users.before, journal.users.before);
    EXPECT_TRUE(decoded.users.present);

    // Any byte changed, or the journal cut short, is no journal.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Each round damages a fresh copy in one bit of one byte, so no earlier damage can be what
        // gets the journal rejected.
        std::vector<std::uint8_t> damaged = bytes;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(DecodeJournal(damaged, decoded)) << "byte " << at;
    }
    EXPECT_FALSE(DecodeJournal(std::span(bytes).first(JournalLength - 1), decoded));
    // The standard check value of CRC-32. The round trip would pass with any checksum that agrees
    // with itself; this pins the algorithm, so that a journal written by one build is still
    // understood by another.
    EXPECT_EQ(Crc32(0, std::span(reinterpret_cast<const std::uint8_t*>("123456789"), 9)),
              0xCBF43926u);
}

// A drive C with the BBS in C:\BBS, its files in MWORK and the program started from C:\START. The
// BBS's root, the error handler and the stop request are shared by the whole process, so the
// constructor sets them and each test starts from the same state.
class SafeUpdateTest : public testing_support::MachineTest {
  protected:
    SafeUpdateTest() {
        c_ = MapHardDisk('C');
        mwork_ = c_ / "BBS" / "MWORK";
        fs::create_directories(mwork_);
        WriteFile(c_ / "START" / "ZAPOK.CFG", "C:\\BBS\r\n");
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
        // SettleBbsFiles takes no path, so the tests that call it without going through
        // RunInstaller need the root set here.
        BbsRoot = "C:\\BBS";
        ArmProgramHandler(HandleModuleError);
        platform::ClearStop();
    }
    ~SafeUpdateTest() override {
        // Disarmed and cleared again, or the next test in this process would inherit the handler
        // and a pending stop.
        ArmProgramHandler(nullptr);
        platform::ClearStop();
    }

    void Put(const char* name, const std::string& bytes) { WriteFile(mwork_ / name, bytes); }
    // A missing file reads as a text that no test writes, so one string comparison checks both
    // existence and contents, and an empty file still differs from a missing one.
    std::string Get(const char* name) {
        return fs::exists(mwork_ / name) ? ReadFile(mwork_ / name) : "<missing>";
    }
    // The journal is made from the texts given, not from what is in MWORK. A test can therefore
    // leave the files in any state against the same journal, including states that match neither
    // side.
    void PutJournal(const std::string& farea_old, const std::string& farea_new,
                    const std::string& users_old, const std::string& users_new) {
        Journal journal;
        journal.farea = {true, ContentsOf(farea_old), ContentsOf(farea_new)};
        journal.users = {true, ContentsOf(users_old), ContentsOf(users_new)};
        const auto bytes = EncodeJournal(journal);
        Put("ZAPOK.JNL", std::string(bytes.begin(), bytes.end()));
    }

    fs::path c_, mwork_;
};

TEST_F(SafeUpdateTest, SettlingEveryStateAnInterruptionLeaves) {
    struct Case {
        const char* what;
        // The state: live files, backups, work files; "" for a missing file.
        const char *farea, *farea_old, *farea_new, *users, *users_old, *users_new;
        int journal;  // 0 none, 1 valid, 2 torn
        Settlement::Kind kind;
        // The work files and the journal have no columns here: what must become of them follows
        // from `kind` and is checked at the end of the loop.
        const char *farea_after, *farea_old_after, *users_after, *users_old_after;
    };
    // Upper case is the live contents, lower case the older backup, and 2 marks the update. With
    // FAREA.DAT moved, for instance, A2 is already live and A its backup; finishing moves U2 in
    // and U to USERS.OLD, which replaces u. Undoing leaves both old backups as they were. In the
    // last case USERS.SUP is still U and U2 is gone, so the update can be neither finished nor
    // taken back, and nothing is touched.
    const Case cases[] = {
        {"nothing to do", "A", "a", "", "U", "u", "", 0, Settlement::Nothing, "A", "a", "U", "u"},
        {"work files without a journal", "A", "a", "A2", "U", "u", "U2", 0, Settlement::Undone, "A",
         "a", "U", "u"},
        {"a torn journal", "A", "a", "A2", "U", "u", "U2", 2, Settlement::Undone, "A", "a", "U",
         "u"},
        {"committed, nothing moved", "A", "a", "A2", "U", "u", "U2", 1, Settlement::Finished, "A2",
         "A", "U2", "U"},
        {"committed, the old backup deleted", "A", "", "A2", "U", "u", "U2", 1,
         Settlement::Finished, "A2", "A", "U2", "U"},
        {"committed, FAREA.DAT moved", "A2", "A", "", "U", "u", "U2", 1, Settlement::Finished, "A2",
         "A", "U2", "U"},
        {"committed, both moved", "A2", "A", "", "U2", "U", "", 1, Settlement::Finished, "A2", "A",
         "U2", "U"},
        {"FAREA.DAT matches neither side", "X", "a", "A2", "U", "u", "U2", 1,
         Settlement::Unexplained, "X", "a", "U", "u"},
        {"the new USERS.SUP is lost", "A2", "A", "", "U", "u", "", 1, Settlement::Unexplained, "A2",
         "A", "U", "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, and an empty column writes nothing, so a file left by the
        // case before would pass for part of this state. Removing a file that is not there is no
        // error.
        for (const char* name : {"FAREA.DAT", "FAREA.OLD", "FAREA.NEW", "USERS.SUP", "USERS.OLD",
                                 "USERS.NEW", "ZAPOK.JNL"}) {
            fs::remove(mwork_ / name);
        }
        const std::pair<const char*, const char*> files[] = {
            {"FAREA.DAT", c.farea}, {"FAREA.OLD", c.farea_old}, {"FAREA.NEW", c.farea_new},
            {"USERS.SUP", c.users}, {"USERS.OLD", c.users_old}, {"USERS.NEW", c.users_new}};
        for (const auto& [name, bytes] : files) {
            if (*bytes != '\0') Put(name, bytes);
        }
        if (c.journal == 1) PutJournal("A", "A2", "U", "U2");
        // The eight opening bytes are right and one more follows, so a check of the opening alone
        // would take this for a commit and finish the update instead of undoing it.
        if (c.journal == 2) Put("ZAPOK.JNL", "ZAPOKJNL\x01");
        Settlement settlement;
        ASSERT_FALSE(RunMainLine([&] { settlement = SettleBbsFiles(); }));
        EXPECT_EQ(settlement.kind, c.kind);
        EXPECT_EQ(Get("FAREA.DAT"), c.farea_after);
        EXPECT_EQ(Get("FAREA.OLD"), c.farea_old_after);
        EXPECT_EQ(Get("USERS.SUP"), c.users_after);
        EXPECT_EQ(Get("USERS.OLD"), c.users_old_after);
        // Files that cannot be explained keep their journal, the record of what they should have
        // been. Every other outcome, Nothing included, must leave no work file and no journal, or
        // the next start would settle again.
        if (c.kind == Settlement::Unexplained) {
            EXPECT_TRUE(fs::exists(mwork_ / "ZAPOK.JNL")) << "kept for the operator";
            EXPECT_FALSE(settlement.findings.empty());
        } else {
            for (const char* name : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL"}) {
                EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
            }
        }
    }
}

TEST_F(SafeUpdateTest, FindingsNameTheFileTheLengthsAndAChecksumDifference) {
    struct Case {
        const char *farea, *farea_new;  // nullptr: missing
        const char* finding;
    };
    // The journal says A (1 byte) before and A2 (2 bytes) after. B and B2 have the right lengths
    // with other contents, which the checksum alone can tell. Where FAREA.DAT is still A, the
    // update could be finished from FAREA.NEW, so the finding is about that file.
    const Case cases[] = {
        {"xxxxx", "A2", "FAREA.DAT: 5 bytes; 1 before the update, 2 after it"},
        {"B", "A2", "FAREA.DAT: 1 bytes as before the update, but another checksum"},
        {"B2", "A2", "FAREA.DAT: 2 bytes as after the update, but another checksum"},
        {nullptr, "A2", "FAREA.DAT: missing; 1 bytes before the update, 2 after it"},
        {"A", nullptr, "FAREA.DAT: as before the update, but FAREA.NEW is missing"},
        {"A", "A22", "FAREA.DAT: as before the update, but FAREA.NEW is 3 bytes, not 2"},
        {"A", "B2", "FAREA.DAT: as before the update, but FAREA.NEW has another checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        for (const char* name : {"FAREA.DAT", "FAREA.NEW"}) fs::remove(mwork_ / name);
        if (c.farea != nullptr) Put("FAREA.DAT", c.farea);
        if (c.farea_new != nullptr) Put("FAREA.NEW", c.farea_new);
        // Already the updated contents, so USERS.SUP needs no USERS.NEW and adds no finding; the
        // list compared below holds exactly one line.
        Put("USERS.SUP", "U2");
        PutJournal("A", "A2", "U", "U2");
        Settlement settlement;
        ASSERT_FALSE(RunMainLine([&] { settlement = SettleBbsFiles(); }));
        ASSERT_EQ(settlement.kind, Settlement::Unexplained);
        EXPECT_EQ(settlement.findings, std::vector<std::string>{c.finding});
        // The red box has its sides in columns 3 and 78, which leaves columns 4 to 77, 74
        // characters, for a finding.
        EXPECT_LE(std::string(c.finding).size(), 74u) << "fits the box";
    }
}

TEST_F(SafeUpdateTest, StartUpSaysHowItPutTheFilesRight) {
    struct Case {
        bool journal;
        const char* said;
        const char *farea, *users;
    };
    // Both rounds start from the same four files. The journal alone decides: with it the update is
    // finished, without it the work files are dropped.
    for (const Case& c :
         {Case{true, "Zapok has finished it: both files now hold the new file areas.", "A2", "U2"},
          Case{false, "Zapok has undone it: both files are as they were before it.", "A", "U"}}) {
        SCOPED_TRACE(c.said);
        Put("FAREA.DAT", "A");
        Put("FAREA.NEW", "A2");
        Put("USERS.SUP", "U");
        Put("USERS.NEW", "U2");
        if (c.journal) PutJournal("A", "A2", "U", "U2");
        // The screens pile up over both rounds, so this round's box is found by the count before
        // the run. Two more waits, the box and the drive question, are all that may follow.
        const std::size_t first_wait = keys_.ScreensAtKeyWaits().size();
        keys_.Type(" \x1b");  // the key for the box, then Esc at the CD drive question
        EXPECT_EQ(RunInstaller(), 0);
        ASSERT_EQ(keys_.ScreensAtKeyWaits().size(), first_wait + 2);
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits()[first_wait];
        EXPECT_NE(box.Text(16).find("The last update of Holvan's Farea.dat and Users.Sup was "
                                    "interrupted."),
                  std::string::npos);
        EXPECT_NE(box.Text(18).find(c.said), std::string::npos) << box.Text(18);
        EXPECT_NE(box.Text(20).find("Hit Any Key to Continue"), std::string::npos);
        EXPECT_EQ(box.At(15, 5).attribute, platform::Console::AttributeOf(15, 9));
        EXPECT_EQ(box.At(16, 7).attribute, platform::Console::AttributeOf(14, 9));
        EXPECT_EQ(box.At(20, 30).attribute, platform::Console::AttributeOf(14, 9));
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

// Both work files are whole and match the journal; FAREA.DAT alone, 7 bytes against 1 and 2, fits
// neither side. That is enough to stop the program with status 1 and leave all of them in place.
TEST_F(SafeUpdateTest, FilesThatCannotBeExplainedStopTheProgram) {
    Put("FAREA.DAT", "garbage");
    Put("FAREA.NEW", "A2");
    Put("USERS.SUP", "U");
    Put("USERS.NEW", "U2");
    PutJournal("A", "A2", "U", "U2");
    // One key, for the box. A program that went on to the drive question would wait once more, and
    // the last screen would not be this box.
    keys_.Type(" ");
    EXPECT_EQ(RunInstaller(), 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u) << "nothing was asked after the box";
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    EXPECT_NE(box.Text(12).find("Holvan's Files do NOT Match the Interrupted Update!"),
              std::string::npos);
    // 31 is colour 15 plus 16 for blinking, on background 4.
    EXPECT_EQ(box.At(12, 20).attribute, platform::Console::AttributeOf(31, 4));
    EXPECT_NE(box.Text(14).find("FAREA.DAT: 7 bytes; 1 before the update, 2 after it"),
              std::string::npos);
    // Columns 3 and 78 of each row are compared with those of row 13, so a finding too long for
    // the box shows up as a broken right side.
    for (int row = 12; row <= 21; ++row) {
        EXPECT_EQ(box.Text(row, 3, 3) + box.Text(row, 78, 78),
                  box.Text(13, 3, 3) + box.Text(13, 78, 78))
            << "the box's sides are whole on row " << row;
    }
    EXPECT_NE(StopReport().find("FAREA.DAT: 7 bytes"), std::string::npos) << StopReport();
    EXPECT_EQ(Get("FAREA.DAT"), "garbage");
    EXPECT_EQ(Get("FAREA.NEW"), "A2");
    EXPECT_TRUE(fs::exists(mwork_ / "ZAPOK.JNL"));
}

TEST_F(SafeUpdateTest, ASecondZapokOnTheSameBbsIsRefusedWhateverIsDeletedInMwork) {
    // Another process's hold on the lock, as a running zapok has it (an open of its own here:
    // the lock belongs to the open, not to the process).
    std::unique_ptr<platform::DirectoryLock> other;
    ASSERT_TRUE(fs_.LockDirectory("C:\\BBS\\MWORK", true, other).ok());
    // Without a journal, settling would delete this as an abandoned work file. That it survives
    // the refused start shows the lock is taken before anything is settled.
    Put("FAREA.NEW", "the other zapok's work");
    // A sysop who clears MWORK of everything but the BBS's files frees nothing.
    for (const auto& entry : fs::directory_iterator(mwork_)) {
        if (entry.path().filename() != "FAREA.NEW") fs::remove(entry.path());
    }
    keys_.Type(" ");
    EXPECT_EQ(RunInstaller(), 1);
    const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
    EXPECT_NE(box.Text(18).find("Another Zapok is Running on this BBS!"), std::string::npos);
    EXPECT_NE(box.Text(19).find("Wait until it has ended, then start Zapok again."),
              std::string::npos);
    EXPECT_EQ(StopReport(), "zapok: another zapok is running on the BBS in C:\\BBS\n");
    EXPECT_EQ(Get("FAREA.NEW"), "the other zapok's work") << "its files are left alone";

    // Once it has ended, the next start runs, and leaves no file of its lock behind.
    other.reset();
    std::vector<std::string> during;
    // Called at every key wait, while the run holds its lock. The other zapok's FAREA.NEW must be
    // gone by the first of them: with the lock free it is an interrupted update, undone before the
    // box that the space answers.
    keys_.OnKeyWait([&](std::size_t) {
        for (const auto& entry : fs::directory_iterator(mwork_)) {
            during.push_back(entry.path().filename().string());
        }
    });
    keys_.Type(" \x1b");
    EXPECT_EQ(RunInstaller(), 0);
    // The callback holds a reference to the local `during`, while `keys_` belongs to the fixture
    // and outlives it.
    keys_.OnKeyWait(nullptr);
    EXPECT_EQ(during, std::vector<std::string>{}) << "MWORK while the run waits";
    EXPECT_TRUE(fs::is_empty(mwork_));
}

}  // namespace
}  // namespace installer
