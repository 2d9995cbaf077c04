// The user supplement extension on a test machine with the BBS on drive C.
#include "bbsdata/user_supplement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "recovery/disk_update.h"
#include "recovery/error_recovery.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The bytes of user u's record with c conferences and a areas: conference k of user u holds
// 10 bytes of one value, area entry k two bytes of another, none of them zero, so that every
// piece shows where it ended up.
std::string Conferences(int u, int c) {
    std::string bytes;
    for (int k = 0; k < c; ++k) bytes += std::string(10, static_cast<char>(1 + (u * 7 + k) % 100));
    return bytes;
}
std::string Entry(int u, int k) {
    return std::string{static_cast<char>(101 + (u * 3 + k) % 100), static_cast<char>(0xF0)};
}
std::string OldUser(int u, int c, int a) {
    std::string bytes = Conferences(u, c);
    for (int k = 1; k <= a; ++k) bytes += Entry(u, k);
    return bytes;
}
// The record as the extension must write it, assembled piece by piece.
std::string NewUser(int u, int c, int a, int i, int n) {
    std::string bytes = Conferences(u, c);
    for (int k = 1; k < i; ++k) bytes += Entry(u, k);
    bytes += std::string(2 * n, '\0');
    for (int k = i; k <= a; ++k) bytes += Entry(u, k);
    return bytes;
}

class ExtendUserSupplementTest : public testing_support::MachineTest {
  protected:
    ExtendUserSupplementTest() {
        c_ = MapHardDisk('C');
        mwork_ = c_ / "BBS" / "MWORK";
        fs::create_directories(mwork_);
        runtime::BbsRoot = "C:\\BBS";
        runtime::StartDir = "C:\\";
        runtime::LaunchDir = "C:\\";
        runtime::ArmProgramHandler(
            [this](int code) { return recovery::HandleModuleError(code, update_); });
    }
    ~ExtendUserSupplementTest() override { runtime::ArmProgramHandler(nullptr); }

    // Runs the extension as the disk loop calls it, then the commit that puts the new file in
    // place; true when the run was ended.
    bool Run(int c, int a, int n, int users) {
        runtime::AreaCount = static_cast<std::int16_t>(a);
        return runtime::RunMainLine([&] {
            bbsdata::ExtendUserSupplement(update_, static_cast<std::int16_t>(c),
                                          static_cast<std::int16_t>(a), runtime::InsertAt,
                                          static_cast<std::int16_t>(n), users);
            recovery::CommitBbsUpdate(update_);
        });
    }

    fs::path c_, mwork_;
    recovery::DiskUpdate update_;
};

TEST_F(ExtendUserSupplementTest, NewEntriesStandAtTheInsertionPointOfEveryRecord) {
    struct Case {
        int c, a, i, n, users;
        int expected_i;  // InsertAt afterwards
    };
    const Case cases[] = {
        {2, 3, 2, 2, 4, 2},  // a 26-byte record becomes 30 bytes
        {2, 3, 1, 2, 4, 1},  // in front of every old entry
        {2, 3, 4, 2, 4, 4},  // behind all old entries
        {3, 0, 5, 4, 3, 1},  // no areas: the insertion point becomes 1
        {0, 5, 3, 1, 2, 3},  // no conferences
        {2, 3, 2, 0, 3, 2},  // no new areas: a copy
        {2, 3, 2, 2, 0, 2},  // no users: an empty file
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << "C=" << t.c << " A=" << t.a << " I=" << t.i
                                        << " N=" << t.n << " users=" << t.users);
        runtime::Backups = {};
        fs::remove(mwork_ / "USERS.OLD");
        std::string old_file, new_file;
        for (int u = 1; u <= t.users; ++u) {
            old_file += OldUser(u, t.c, t.a);
            new_file += NewUser(u, t.c, t.a, t.expected_i, t.n);
        }
        WriteFile(mwork_ / "USERS.SUP", old_file);
        runtime::InsertAt = static_cast<std::int16_t>(t.i);
        ASSERT_FALSE(Run(t.c, t.a, t.n, t.users));
        EXPECT_EQ(runtime::InsertAt, t.expected_i);
        EXPECT_TRUE(runtime::Backups.UsersSaved);
        EXPECT_EQ(ReadFile(mwork_ / "USERS.OLD"), old_file);
        EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), new_file);
        EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");
    }
}

TEST_F(ExtendUserSupplementTest, TheTwentySixByteRecordByteForByte) {
    std::string record;
    for (int k = 0; k < 26; ++k) record.push_back(static_cast<char>('a' + k));
    WriteFile(mwork_ / "USERS.SUP", record);
    runtime::InsertAt = 2;
    ASSERT_FALSE(Run(2, 3, 2, 1));
    EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"),
              record.substr(0, 22) + std::string(4, '\0') + record.substr(22));
}

TEST_F(ExtendUserSupplementTest, WithoutConferencesAndAreasTheUsersAreCounted) {
    // L is 0: the user count says how many records of zero entries are written.
    WriteFile(mwork_ / "USERS.SUP", "");
    runtime::InsertAt = 1;
    ASSERT_FALSE(Run(0, 0, 3, 5));
    EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), std::string(5 * 6, '\0'));
}

TEST_F(ExtendUserSupplementTest, IncompleteLastRecordIsDropped) {
    WriteFile(mwork_ / "USERS.SUP", OldUser(1, 1, 2) + OldUser(2, 1, 2) + "xyz");
    runtime::InsertAt = 3;
    ASSERT_FALSE(Run(1, 2, 1, 2));
    EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), NewUser(1, 1, 2, 3, 1) + NewUser(2, 1, 2, 3, 1));
}

TEST_F(ExtendUserSupplementTest, FileLargerThanOneBlockIsExtendedWhole) {
    // More records than one read moves, the last run a partial one.
    constexpr int Users = 70001;
    std::string old_file, new_file;
    old_file.reserve(Users * 16);
    for (int u = 1; u <= Users; ++u) {
        old_file += OldUser(u, 1, 3);
        new_file += NewUser(u, 1, 3, 2, 1);
    }
    WriteFile(mwork_ / "USERS.SUP", old_file);
    runtime::InsertAt = 2;
    ASSERT_FALSE(Run(1, 3, 1, Users));
    EXPECT_TRUE(ReadFile(mwork_ / "USERS.SUP") == new_file);
    EXPECT_NE(ScreenText(18).find("Updating Holvan's Users.Sup file"), std::string::npos);
    EXPECT_NE(ScreenText(20).find("100%"), std::string::npos) << ScreenText(20);
}

TEST_F(ExtendUserSupplementTest, CountsThatDisagreeWithTheLengthChangeNothingAndAreNamed) {
    // USERS.SUP: 20 users of 10 x 2 + 2 x 16 = 52 bytes.
    std::string old_file;
    for (int u = 1; u <= 20; ++u) old_file += OldUser(u, 2, 16);
    struct Case {
        const char* what;
        int c, a, users;
        const char* counts;  // row 17
    } cases[] = {
        {"no conferences counted", 0, 16, 20, "USERS.SUP: 1040 bytes, not 20 users x 32 bytes"},
        {"no areas counted", 2, 0, 20, "USERS.SUP: 1040 bytes, not 20 users x 20 bytes"},
        {"another number of users", 2, 16, 19, "USERS.SUP: 1040 bytes, not 19 users x 52 bytes"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        WriteFile(mwork_ / "USERS.SUP", old_file);
        WriteFile(mwork_ / "FAREA.DAT", "old areas");
        WriteFile(mwork_ / "FAREA.NEW", "new areas");
        runtime::Backups = {};
        runtime::Backups.FareaSaved = true;
        runtime::InsertAt = 1;
        keys_.Type(" ");
        EXPECT_TRUE(Run(t.c, t.a, 3, t.users)) << "the run ends";
        EXPECT_EQ(keys_.KeysLeft(), 0u);

        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        const std::string rows[] = {
            "USERS.SUP does NOT Match the Other BBS Files!",
            "MCONF.DAT: " + std::to_string(t.c) + " conferences",
            "FAREA.DAT: " + std::to_string(t.a) + " file areas",
            "USERS.DAT: " + std::to_string(t.users) + " users",
            t.counts,
            "(a user's record: 10 x " + std::to_string(t.c) + " conferences + 2 x " +
                std::to_string(t.a) + " areas)",
            "Zapok Changed Nothing: Put the Files Right, then Run this Disk Again.",
        };
        // Each on a row of its own, in their order, the key last.
        for (int i = 0; i < 7; ++i) {
            EXPECT_NE(box.Text(14 + i).find(rows[i]), std::string::npos) << box.Text(14 + i);
        }
        EXPECT_EQ(box.At(14, 40).attribute, platform::Console::AttributeOf(31, 4));
        EXPECT_NE(box.Text(21).find("Hit Any Key to Continue"), std::string::npos);
        EXPECT_EQ(ReadFile(mwork_ / "USERS.SUP"), old_file);
        EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), "old areas");
        for (const char* name : {"USERS.NEW", "FAREA.NEW", "USERS.OLD", "ZAPOK.JNL"}) {
            EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
        }
    }
}

TEST_F(ExtendUserSupplementTest, MissingUsersSupShowsTheRedBoxRestoresAndEndsTheRun) {
    // The insertion of this disk has built the new FAREA.DAT as its work file.
    WriteFile(mwork_ / "FAREA.OLD", "previous backup");
    WriteFile(mwork_ / "FAREA.DAT", "old areas");
    WriteFile(mwork_ / "FAREA.NEW", "new areas");
    runtime::Backups.FareaSaved = true;
    runtime::InsertAt = 1;
    keys_.Type(" ");
    EXPECT_TRUE(Run(1, 1, 1, 1)) << "the run ends";

    ASSERT_EQ(keys_.ScreensAtKeyWaits().size(), 1u);
    const platform::ScreenPicture& screen = keys_.ScreensAtKeyWaits().back();
    struct Line {
        int row;
        std::string text;
        int foreground;
    };
    // A red box as at every other step, the progress box gone under it.
    for (const Line& line : {Line{18, "Error #53", 31}, Line{19, "Old Files were Restored", 14},
                             Line{20, "Hit Any Key to Continue", 14}}) {
        SCOPED_TRACE(line.text);
        const int column = (82 - static_cast<int>(line.text.size())) / 2;
        EXPECT_EQ(screen.Text(line.row).find("Updating"), std::string::npos);
        EXPECT_EQ(screen.Text(line.row, column, column + line.text.size() - 1), line.text);
        EXPECT_EQ(screen.At(line.row, column).attribute,
                  platform::Console::AttributeOf(line.foreground, 4));
    }
    // The failure that ended the disk, whole, for standard error.
    EXPECT_EQ(runtime::Disks.failure.status.code(), 53);
    EXPECT_EQ(runtime::Disks.failure.status.detail(), "C:\\BBS\\MWORK\\USERS.SUP: not found");
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.DAT"), "old areas");
    EXPECT_EQ(ReadFile(mwork_ / "FAREA.OLD"), "previous backup");
    EXPECT_FALSE(fs::exists(mwork_ / "FAREA.NEW"));
    EXPECT_FALSE(fs::exists(mwork_ / "USERS.SUP"));
    EXPECT_FALSE(fs::exists(mwork_ / "USERS.NEW"));
}

}  // namespace
