// Settling in-process: every state an interruption can leave, with and without a journal that
// can be read, and the findings where the files cannot be explained.
#include "recovery/settling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbsformat/journal.h"
#include "recovery/mwork_directory.h"
#include "support/bbs_drive.h"
#include "support/host.h"

namespace recovery {

using namespace bbsformat;

namespace {

namespace fs = std::filesystem;
using testing_support::ContentsOf;

// MWORK as an interruption left it, settled in-process: the files at its names before and
// after, and what settling says it found.
class SettlingTest : public testing_support::BbsDriveTest {};

// Each row builds one state of MWORK by name and content, settles it once, and compares the kind
// of the result and the four BBS names afterwards. The work files and the journal have no column
// of their own, as the end of the loop checks them by the kind alone.
TEST_F(SettlingTest, SettlingEveryStateAnInterruptionLeaves) {
    struct Case {
        const char* what;
        // The state: live files, backups, work files; "" for a missing file.
        const char *farea, *farea_old, *farea_new, *users, *users_old, *users_new;
        int journal;  // 0 none, 1 valid, 2 torn
        Settlement::Kind kind;
        const char *farea_after, *farea_old_after, *users_after, *users_old_after;
    };
    // A is the live file, a its older backup and A2 the update; U, u and U2 likewise. Finishing
    // must give A2 with A as its backup, whichever renames were already done. In the two
    // Unexplained rows the files stay as they were found: with X in FAREA.DAT, USERS.SUP stays U
    // although U2 is there, so one file is not updated without the other.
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
        // The rows share one directory, and an Unexplained row leaves its journal and work files
        // behind, so the names are cleared first. Removing a name that does not exist is no error.
        for (const char* name : {"FAREA.DAT", "FAREA.OLD", "FAREA.NEW", "USERS.SUP", "USERS.OLD",
                                 "USERS.NEW", "ZAPOK.JNL"}) {
            fs::remove(mwork_ / name);
        }
        const std::pair<const char*, const char*> files[] = {
            {"FAREA.DAT", c.farea}, {"FAREA.OLD", c.farea_old}, {"FAREA.NEW", c.farea_new},
            {"USERS.SUP", c.users}, {"USERS.OLD", c.users_old}, {"USERS.NEW", c.users_new}};
        for (const auto& [name, bytes] : files) {
            // An empty string must give no file at all; a file of zero bytes would be another
            // state.
            if (*bytes != '\0') Put(name, bytes);
        }
        // The journal tells of the same update in every row that has a valid one, whatever the
        // live files hold. That is what makes X in FAREA.DAT a contradiction: it is neither A nor
        // A2.
        if (c.journal == 1) PutJournal("A", "A2", "U", "U2");
        // Nine bytes that begin like a journal and then stop, as when its writing was cut short.
        if (c.journal == 2) Put("ZAPOK.JNL", "ZAPOKJNL\x01");
        const Settlement settlement = SettleBbsFiles(MworkDirectory(fs_, "C:\\BBS\\MWORK"));
        // Files that cannot be explained are no failure of the call: the status is ok for those
        // rows too, and the kind and the findings carry the news.
        ASSERT_TRUE(settlement.status.ok()) << settlement.status.detail();
        EXPECT_EQ(settlement.kind, c.kind);
        EXPECT_EQ(Get("FAREA.DAT"), c.farea_after);
        EXPECT_EQ(Get("FAREA.OLD"), c.farea_old_after);
        EXPECT_EQ(Get("USERS.SUP"), c.users_after);
        EXPECT_EQ(Get("USERS.OLD"), c.users_old_after);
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

// Replays the commit up to each possible point of interruption, 0 to 12 steps, under four
// conditions of the journal, and settles each state once. What is expected follows from two
// questions: can the journal be read, and has a rename happened?
TEST_F(SettlingTest, AMissingOrDamagedJournalIsNeverGuessedAt) {
    // The commit's steps in their order, as hard links and renames, with the history that
    // every commit holds; the journal is written after the sixth. Settling without a journal
    // that can be read undoes the update only where the names show that no rename has
    // happened; otherwise it changes nothing.
    const auto link = [&](const char* from, const char* to) {
        // The names are captured by value because the step runs long after this call has returned.
        // A hard link leaves the live name in place, and it fails if the new name exists, so a
        // replay has to start from a cleared directory.
        return [=, this] { fs::create_hard_link(mwork_ / from, mwork_ / to); };
    };
    // A rename replaces its target in one step: moving ZAPOK.HSZ to ZAPOK.HSO drops the older
    // backup h, while ZAPOK.HST still names H through its own link.
    const auto move = [&](const char* from, const char* to) {
        return [=, this] { fs::rename(mwork_ / from, mwork_ / to); };
    };
    const std::vector<std::function<void()>> steps = {
        [&] { Put("FAREA.NEW", "A2"); }, [&] { Put("USERS.NEW", "U2"); },
        [&] { Put("ZAPOK.HSN", "H2"); }, link("ZAPOK.HST", "ZAPOK.HSZ"),
        link("FAREA.DAT", "FAREA.ZBK"),  link("USERS.SUP", "USERS.ZBK"),
        move("ZAPOK.HSZ", "ZAPOK.HSO"),  move("ZAPOK.HSN", "ZAPOK.HST"),
        move("FAREA.ZBK", "FAREA.OLD"),  move("FAREA.NEW", "FAREA.DAT"),
        move("USERS.ZBK", "USERS.OLD"),  move("USERS.NEW", "USERS.SUP"),
    };
    // The number of steps that only prepare: three new files and three links. With six done the
    // journal exists but nothing has been renamed; the seventh step is the first rename.
    const std::size_t journaled = 6;
    const auto reset = [&](std::size_t done) {
        for (const auto& entry : fs::directory_iterator(mwork_)) fs::remove(entry.path());
        Put("FAREA.DAT", "A");
        Put("FAREA.OLD", "a");
        Put("USERS.SUP", "U");
        Put("USERS.OLD", "u");
        Put("ZAPOK.HST", "H");
        Put("ZAPOK.HSO", "h");
        for (std::size_t i = 0; i < done; ++i) steps[i]();
    };
    // This local enum hides the type Journal of bbsformat, which is why the record below is
    // declared with its namespace.
    enum Journal { Missing, Damaged, OneCopyDamaged, SingleRecord };
    for (Journal journal : {Missing, Damaged, OneCopyDamaged, SingleRecord}) {
        for (std::size_t done = 0; done <= steps.size(); ++done) {
            SCOPED_TRACE(testing::Message() << "journal " << journal << ", steps " << done);
            reset(done);
            const bool committed = done >= journaled;
            // Before the sixth step the commit has written no journal, so up to five steps the
            // four conditions give the same state.
            if (committed && journal != Missing) {
                bbsformat::Journal entry;
                entry.farea = {true, ContentsOf("A"), ContentsOf("A2")};
                entry.users = {true, ContentsOf("U"), ContentsOf("U2")};
                if (journal != SingleRecord)
                    entry.history = {true, ContentsOf("H"), ContentsOf("H2")};
                std::vector<std::uint8_t> bytes = journal == SingleRecord
                                                      ? EncodeSingleRecordJournal(entry)
                                                      : EncodeJournal(entry);
                // The flip hits the first copy in every case. Damaged also hits the second copy,
                // which starts at 4096, and SingleRecord flips the same bit back, since it has no
                // other copy to fall back on. Only OneCopyDamaged is left with one bad and one
                // whole copy.
                bytes[20] ^= 0x01;
                if (journal == Damaged) bytes[4096 + 20] ^= 0x01;
                if (journal == SingleRecord) bytes[20] ^= 0x01;
                Put("ZAPOK.JNL", std::string(bytes.begin(), bytes.end()));
            }
            // Taken after the journal is put, so a comparison with it also shows that a damaged
            // journal was left in place.
            const std::map<std::string, std::string> before = Files();
            const Settlement settlement = SettleBbsFiles(MworkDirectory(fs_, "C:\\BBS\\MWORK"));
            ASSERT_TRUE(settlement.status.ok()) << settlement.status.detail();
            const bool readable =
                committed && (journal == OneCopyDamaged || journal == SingleRecord);
            // True for 7 to 11 steps, where some names are moved and others are not. After 12
            // steps all are moved, and the names alone show a complete update.
            const bool renamed = done > journaled && done < steps.size();
            // An earlier zapok's journal of a single record tells of the BBS files alone.
            std::map<std::string, std::string> found = Files();
            // Dropping the names in Z takes out ZAPOK.JNL along with the history. The names of
            // FAREA and USERS remain, so a work file or backup-to-be left behind would still fail
            // the comparison.
            if (journal == SingleRecord && readable) {
                std::erase_if(found, [](const auto& file) { return file.first[0] == 'Z'; });
            }
            if (readable || done == steps.size()) {
                // After all 12 steps with the journal missing there is nothing left to do. A
                // damaged journal in the same state still has to be removed, which counts as
                // Finished.
                EXPECT_EQ(settlement.kind, done == steps.size() && !readable && journal == Missing
                                               ? Settlement::Nothing
                                               : Settlement::Finished);
                std::map<std::string, std::string> finished{{"FAREA.DAT", "A2"},
                                                            {"FAREA.OLD", "A"},
                                                            {"USERS.SUP", "U2"},
                                                            {"USERS.OLD", "U"}};
                if (journal != SingleRecord || !readable) {
                    finished.insert({{"ZAPOK.HST", "H2"}, {"ZAPOK.HSO", "H"}});
                }
                EXPECT_EQ(found, finished);
            } else if (renamed) {
                EXPECT_EQ(settlement.kind, Settlement::Undecided);
                EXPECT_EQ(Files(), before) << "nothing changed";
                // One finding for the journal and one for each group of names: ZAPOK, FAREA and
                // USERS.
                ASSERT_EQ(settlement.findings.size(), 4u);
                EXPECT_EQ(settlement.findings[0],
                          journal == Missing ? "ZAPOK.JNL: missing"
                                             : "ZAPOK.JNL: damaged, neither copy of its record "
                                               "is whole");
            } else {
                // Here no rename has happened, so the live names still hold A, U and H. Removing
                // the work files, the links and an unreadable journal brings back exactly the
                // state of zero steps.
                EXPECT_EQ(settlement.kind, done == 0 ? Settlement::Nothing : Settlement::Undone);
                EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"FAREA.DAT", "A"},
                                                                       {"FAREA.OLD", "a"},
                                                                       {"USERS.SUP", "U"},
                                                                       {"USERS.OLD", "u"},
                                                                       {"ZAPOK.HST", "H"},
                                                                       {"ZAPOK.HSO", "h"}}));
            }
        }
    }
    // The commit of the history alone (the index files of a disk), its journal missing: the
    // history's backup-to-be or a backup unlike ZAPOK.HST shows that nothing was renamed.
    const std::vector<std::function<void()>> history_steps = {
        [&] { Put("ZAPOK.HSN", "H2"); }, link("ZAPOK.HST", "ZAPOK.HSZ"),
        move("ZAPOK.HSZ", "ZAPOK.HSO"), move("ZAPOK.HSN", "ZAPOK.HST")};
    // Indexed by the number of steps done. After one step ZAPOK.HSO is h, unlike H, and after two
    // ZAPOK.HSZ is there: both prove that nothing was renamed. After three ZAPOK.HSO equals
    // ZAPOK.HST, so a rename may have happened and settling must not choose.
    const Settlement::Kind history_kinds[] = {Settlement::Nothing, Settlement::Undone,
                                              Settlement::Undone, Settlement::Undecided,
                                              Settlement::Nothing};
    for (std::size_t done = 0; done <= history_steps.size(); ++done) {
        SCOPED_TRACE(testing::Message() << "history alone, steps " << done);
        reset(0);
        for (std::size_t i = 0; i < done; ++i) history_steps[i]();
        const std::map<std::string, std::string> before = Files();
        const Settlement settlement = SettleBbsFiles(MworkDirectory(fs_, "C:\\BBS\\MWORK"));
        EXPECT_EQ(settlement.kind, history_kinds[done]);
        if (history_kinds[done] == Settlement::Undone) {
            EXPECT_EQ(Get("ZAPOK.HST"), "H");
            EXPECT_FALSE(fs::exists(mwork_ / "ZAPOK.HSN"));
            EXPECT_FALSE(fs::exists(mwork_ / "ZAPOK.HSZ"));
        } else {
            // Both Nothing and Undecided must leave the directory as it was.
            EXPECT_EQ(Files(), before);
        }
    }

    // What the names show, where a rename may have happened: the pairs of ZAPOK.HST and
    // FAREA.DAT renamed, the backup-to-be standing for USERS.SUP.
    reset(10);
    const Settlement settlement = SettleBbsFiles(MworkDirectory(fs_, "C:\\BBS\\MWORK"));
    EXPECT_EQ(
        settlement.findings,
        (std::vector<std::string>{
            "ZAPOK.JNL: missing", "ZAPOK: .HST 2 bytes, .HSN missing, .HSZ missing, .HSO 1 bytes",
            "FAREA: .DAT 2 bytes, .NEW missing, .ZBK missing, .OLD 1 bytes",
            "USERS: .SUP 1 bytes, .NEW 2 bytes, .ZBK 1 bytes, .OLD 1 bytes"}));
}

// USERS is already finished in every row and the journal expects A to become A2, so the single
// finding can only come from FAREA.
TEST_F(SettlingTest, FindingsNameTheFileTheLengthsAndAChecksumDifference) {
    struct Case {
        const char *farea, *farea_new;  // nullptr: missing
        const char* finding;
    };
    // A live file is judged by its length first and by its checksum only when the length fits: B
    // is as long as A, B2 as long as A2. FAREA.NEW is named only when FAREA.DAT is still A and the
    // update therefore depends on it; with both missing, the finding speaks of FAREA.DAT alone.
    const Case cases[] = {
        {"xxxxx", "A2", "FAREA.DAT: 5 bytes; 1 before the update, 2 after it"},
        {"B", "A2", "FAREA.DAT: 1 bytes as before the update, but another checksum"},
        {"B2", "A2", "FAREA.DAT: 2 bytes as after the update, but another checksum"},
        {nullptr, nullptr, "FAREA.DAT: missing; 1 bytes before the update, 2 after it"},
        {"A", nullptr, "FAREA.DAT: as before the update, but FAREA.NEW is missing"},
        {"A", "A22", "FAREA.DAT: as before the update, but FAREA.NEW is 3 bytes, not 2"},
        {"A", "B2", "FAREA.DAT: as before the update, but FAREA.NEW has another checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding);
        for (const char* name : {"FAREA.DAT", "FAREA.NEW"}) fs::remove(mwork_ / name);
        if (c.farea != nullptr) Put("FAREA.DAT", c.farea);
        if (c.farea_new != nullptr) Put("FAREA.NEW", c.farea_new);
        Put("USERS.SUP", "U2");
        Put("USERS.OLD", "U");
        PutJournal("A", "A2", "U", "U2");
        const Settlement settlement = SettleBbsFiles(MworkDirectory(fs_, "C:\\BBS\\MWORK"));
        ASSERT_TRUE(settlement.status.ok()) << settlement.status.detail();
        ASSERT_EQ(settlement.kind, Settlement::Unexplained);
        EXPECT_EQ(settlement.findings, std::vector<std::string>{c.finding});
        EXPECT_LE(std::string(c.finding).size(), 74u) << "fits the box";
    }
}

}  // namespace
}  // namespace recovery
