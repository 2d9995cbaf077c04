// A sysop in the BBS's group runs build/zapok in a real terminal on a BBS whose files belong to
// the BBS's own user: where a file's rights cannot be kept, the start-up box says whose it is and
// what to do, and nothing is changed. The users are host ids that no account has; the terminal
// runs a copy of zapok under setpriv, in a folder that the sysop may enter (the build tree may lie
// in one that only its owner may). Needs root and such a folder, and is skipped with the reason
// elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/crash_run.h"
#include "support/host.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TmuxTerminal;

constexpr unsigned BbsUser = 64021;
constexpr unsigned Sysop = 64022;
constexpr unsigned BbsGroup = 64023;

TEST(RightsEndToEndTest, AFileWhoseRightsCannotBeKeptIsNamedAndNothingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
    const auto place = testing_support::PlaceEveryUserReaches();
    if (!place) GTEST_SKIP() << "neither the temporary directory nor /tmp lets every user in";
    testing_support::TempFolder temp(*place);
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
    const fs::path zapok = testing_support::CopyProgram(ZAPOK_BINARY, temp.path());
    const fs::path root = temp / "bbs", c = root / "C", mwork = c / "BBS" / "MWORK";
    testing_support::MakeSweepTree(root);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    for (const auto& entry : fs::recursive_directory_iterator(c)) {
        ASSERT_EQ(lchown(entry.path().c_str(), BbsUser, BbsGroup), 0);
        ASSERT_EQ(chmod(entry.path().c_str(), entry.is_directory() ? 02770 : 0660), 0);
    }
    ASSERT_EQ(lchown(c.c_str(), BbsUser, BbsGroup), 0);
    ASSERT_EQ(chmod(c.c_str(), 02770), 0);
    // The group may only read FAREA.DAT: a copy of the sysop's would shut the BBS out of it.
    ASSERT_EQ(chmod((mwork / "FAREA.DAT").c_str(), 0640), 0);
    const testing_support::BbsFiles before = testing_support::ReadBbsFiles(root);

    const std::string command = testing_support::ZapokCommand(
        zapok, c / "START",
        {"--drive", "C=" + c.string(), "--cdrom", "E=" + (root / "E").string()});
    TmuxTerminal terminal(
        testing_support::CommandLine({"setpriv", "--reuid=" + std::to_string(Sysop),
                                      "--regid=" + std::to_string(Sysop),
                                      "--groups=" + std::to_string(BbsGroup), "sh", "-c", command}),
        "tmux-256color");
    ASSERT_TRUE(
        terminal.WaitForText("FAREA.DAT Belongs to user 64021: Zapok can NOT Keep its "
                             "Rights!"))
        << terminal.Screen();
    EXPECT_TRUE(terminal.WaitForText("Run Zapok as user 64021 or as root. Zapok Changed Nothing."))
        << terminal.Screen();
    terminal.SendKeys({"x"});
    EXPECT_EQ(terminal.WaitForExit(), 1) << terminal.Screen();
    EXPECT_EQ(testing_support::ReadBbsFiles(root), before);
    for (const char* left : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL"}) {
        EXPECT_FALSE(fs::exists(mwork / left)) << left;
    }
}

}  // namespace
