// The BBS keeps its rights to the files that zapok replaces: whole installations into a BBS
// whose files belong to the BBS's own user and group, run as root and as a sysop in the BBS's
// group, and the run that cannot keep them, refused with nothing changed. The users are host
// ids that no account has, so the machine's user database is left alone; the children take
// them with setresuid. Needs root (to make files of other users and run as them), a folder that
// every user may pass through (the temporary directory, or else /tmp) and ACLs on its file
// system (setfacl), and is skipped with the reason elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "installer/bbs_check.h"
#include "support/crash_run.h"
#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostUser;
using testing_support::Operator;
using testing_support::RunInstallerChild;

constexpr unsigned BbsUser = 64011;
constexpr unsigned Sysop = 64012;
constexpr unsigned BbsGroup = 64013;
constexpr unsigned Stranger = 64014;  // named in an ACL entry

const HostUser AsSysop{Sysop, Sysop, {BbsGroup}};
const HostUser AsBbs{BbsUser, BbsGroup, {BbsGroup}};

// What a file's rights look like from outside: owner, group, mode and getfacl's entries.
struct Seen {
    unsigned owner = 0, group = 0, mode = 0;
    std::string acl;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << seen.owner << ":" << seen.group << " " << std::oct << seen.mode << std::dec
               << " [" << seen.acl << "]";
}

Seen SeenOf(const fs::path& path) {
    struct stat st {};
    Seen seen;
    if (stat(path.c_str(), &st) != 0) return seen;
    seen.owner = st.st_uid;
    seen.group = st.st_gid;
    seen.mode = st.st_mode & 07777;
    seen.acl = testing_support::RunProgramCapturing({"getfacl", "-c", "-n", "-p", path}).out;
    return seen;
}

void Own(const fs::path& path, unsigned owner, unsigned group, unsigned mode) {
    ASSERT_EQ(lchown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

class RightsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
        // The children, as other users, must reach the tree.
        const auto place = testing_support::PlaceEveryUserReaches();
        if (!place) GTEST_SKIP() << "neither the temporary directory nor /tmp lets every user in";
        temp_.emplace(*place);
        ASSERT_EQ(chmod(temp_->path().c_str(), 0755), 0);
        root_ = *temp_ / "bbs";
        MakeBbs(root_);
        if (!testing_support::Succeeds({"setfacl", "-m", "u:" + std::to_string(Stranger) + ":r",
                                        (Mwork() / "USERS.SUP").string()})) {
            GTEST_SKIP() << "no ACLs here (setfacl of the acl package, on this file system)";
        }
    }

    // A sample BBS and CD at `root` whose BBS tree is its user's and group's, the directories
    // set-group-ID, FAREA.DAT set-group-ID too.
    static void MakeBbs(const fs::path& root) {
        testing_support::MakeSweepTree(root);
        for (const auto& entry : fs::recursive_directory_iterator(root / "C")) {
            Own(entry.path(), BbsUser, BbsGroup, entry.is_directory() ? 02770 : 0660);
        }
        Own(root / "C", BbsUser, BbsGroup, 02770);
        Own(root / "C" / "BBS" / "MWORK" / "FAREA.DAT", BbsUser, BbsGroup, 02660);
    }

    fs::path Mwork() const { return root_ / "C" / "BBS" / "MWORK"; }

    // Whether the BBS's user can open `path` for writing (or, with `write` false, reading).
    static bool BbsCanOpen(const fs::path& path, bool write) {
        return testing_support::RunAs(AsBbs, [&] {
                   const int fd = open(path.c_str(), write ? O_RDWR : O_RDONLY);
                   return fd >= 0 ? 0 : 1;
               }) == 0;
    }

    std::optional<testing_support::TempFolder> temp_;
    fs::path root_;
};

TEST_F(RightsTest, ReplacedFilesKeepTheirOwnerGroupModeAndAcl) {
    struct Case {
        const char* who;
        std::optional<HostUser> as;
        unsigned owner_after;  // the sysop cannot give a file away: it stays the sysop's
    };
    const Case cases[] = {{"root", std::nullopt, BbsUser}, {"sysop", AsSysop, Sysop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        root_ = *temp_ / c.who;
        MakeBbs(root_);
        ASSERT_TRUE(
            testing_support::Succeeds({"setfacl", "-m", "u:" + std::to_string(Stranger) + ":r",
                                       (Mwork() / "USERS.SUP").string()}));
        const Seen farea = SeenOf(Mwork() / "FAREA.DAT");
        const Seen users = SeenOf(Mwork() / "USERS.SUP");
        ASSERT_NE(users.acl.find("user:" + std::to_string(Stranger) + ":r--"), std::string::npos);
        const testing_support::BbsFiles before = testing_support::ReadBbsFiles(root_);

        const auto run =
            RunInstallerChild(root_, {platform::FaultKind::Count, 0}, Operator::Install, c.as);
        ASSERT_EQ(run.status, 0) << run.red_line;
        ASSERT_NE(testing_support::ReadBbsFiles(root_).farea, before.farea) << "not installed";

        Seen farea_expected = farea, users_expected = users;
        farea_expected.owner = users_expected.owner = c.owner_after;
        EXPECT_EQ(SeenOf(Mwork() / "FAREA.DAT"), farea_expected);
        EXPECT_EQ(SeenOf(Mwork() / "USERS.SUP"), users_expected);
        // The backups are the old files themselves.
        EXPECT_EQ(SeenOf(Mwork() / "FAREA.OLD"), farea);
        EXPECT_EQ(SeenOf(Mwork() / "USERS.OLD"), users);
        EXPECT_TRUE(BbsCanOpen(Mwork() / "FAREA.DAT", true));
        EXPECT_TRUE(BbsCanOpen(Mwork() / "USERS.SUP", true));

        // The list directory is new: what mkdir gives in a set-group-ID parent, its group and
        // the set-group-ID bit; the BBS's user reads the lists in it.
        const Seen list_dir = SeenOf(root_ / "C" / "NOPV15");
        EXPECT_EQ(list_dir.group, BbsGroup);
        EXPECT_NE(list_dir.mode & S_ISGID, 0u);
        EXPECT_EQ(SeenOf(root_ / "C" / "NOPV15" / "QOR1.V15").group, BbsGroup);
        EXPECT_TRUE(BbsCanOpen(root_ / "C" / "NOPV15" / "QOR1.V15", false));
        EXPECT_EQ(SeenOf(root_ / "C" / "IDX").group, BbsGroup);
    }
}

TEST_F(RightsTest, ReplacedListsIndexFilesAndTheHistoryKeepTheirRights) {
    // A second run of the same disk replaces the lists and index files of the first.
    ASSERT_EQ(RunInstallerChild(root_, {platform::FaultKind::Count, 0}, Operator::Install).status,
              0);
    const fs::path list = root_ / "C" / "NOPV15" / "QOR2.V15";
    Own(list, BbsUser, BbsGroup, 0640);
    ASSERT_TRUE(testing_support::Succeeds(
        {"setfacl", "-m", "u:" + std::to_string(Stranger) + ":rw", list.string()}));
    fs::path index;
    for (const auto& entry : fs::directory_iterator(root_ / "C" / "IDX")) index = entry.path();
    ASSERT_FALSE(index.empty());
    Own(index, BbsUser, BbsGroup, 0604);
    // The history, which the commit replaces as it replaces FAREA.DAT.
    const fs::path history = Mwork() / "ZAPOK.HST";
    Own(history, BbsUser, BbsGroup, 0640);
    const Seen list_before = SeenOf(list), index_before = SeenOf(index);
    const Seen history_before = SeenOf(history);
    const std::string history_text = testing_support::ReadFile(history);

    ASSERT_EQ(RunInstallerChild(root_, {platform::FaultKind::Count, 0}, Operator::Install).status,
              0);
    EXPECT_EQ(SeenOf(list), list_before);
    EXPECT_EQ(SeenOf(index), index_before);
    EXPECT_EQ(SeenOf(history), history_before);
    EXPECT_NE(testing_support::ReadFile(history), history_text)
        << "the second disk is in the history";
}

TEST_F(RightsTest, RightsThatCannotBeKeptAreRefusedWithNothingChanged) {
    // The group may only read FAREA.DAT: a file of the sysop's would shut the BBS's user out.
    Own(Mwork() / "FAREA.DAT", BbsUser, BbsGroup, 0640);
    const testing_support::BbsFiles before = testing_support::ReadBbsFiles(root_);
    const Seen farea = SeenOf(Mwork() / "FAREA.DAT"), users = SeenOf(Mwork() / "USERS.SUP");

    const auto run =
        RunInstallerChild(root_, {platform::FaultKind::Count, 0}, Operator::Install, AsSysop);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::string(run.red_line),
              "FAREA.DAT Belongs to user 64011: Zapok can NOT Keep its Rights!");
    EXPECT_EQ(testing_support::ReadBbsFiles(root_), before);
    EXPECT_EQ(SeenOf(Mwork() / "FAREA.DAT"), farea);
    EXPECT_EQ(SeenOf(Mwork() / "USERS.SUP"), users);
    EXPECT_FALSE(fs::exists(root_ / "C" / "NOPV15")) << "the disk was begun";
    for (const char* left : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL", "TEMP.LST"}) {
        EXPECT_FALSE(fs::exists(Mwork() / left)) << left;
    }
    // As root the same files are kept.
    EXPECT_EQ(RunInstallerChild(root_, {platform::FaultKind::Count, 0}, Operator::Install).status,
              0);
    EXPECT_EQ(SeenOf(Mwork() / "FAREA.DAT"), farea);
}

}  // namespace

TEST_F(RightsTest, CheckWarnsOfTheFilesThatARunAsThisUserWouldRefuse) {
    Own(Mwork() / "FAREA.DAT", BbsUser, BbsGroup, 0640);
    const std::string bbs = (root_ / "C" / "BBS").string();
    auto check_as = [&](const std::optional<HostUser>& as) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return std::string("no pipe");
        auto body = [&] {
            std::string report;
            (void)installer::CheckBbs(bbs, report);
            return write(pipe_ends[1], report.data(), report.size()) ==
                           static_cast<ssize_t>(report.size())
                       ? 0
                       : 1;
        };
        const int status = as ? testing_support::RunAs(*as, body) : body();
        close(pipe_ends[1]);
        std::string report;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
            report.append(buffer, static_cast<std::size_t>(n));
        }
        close(pipe_ends[0]);
        return status == 0 ? report : "failed";
    };
    const std::string sysop = check_as(AsSysop);
    EXPECT_NE(sysop.find("warning: FAREA.DAT belongs to user 64011 (mode 0640): zapok run as this "
                         "user could not keep its owner and rights, and refuses; run it as user "
                         "64011 or as root\n"),
              std::string::npos)
        << sysop;
    EXPECT_EQ(sysop.find("USERS.SUP belongs"), std::string::npos) << sysop;
    EXPECT_EQ(check_as(std::nullopt).find("warning"), std::string::npos);
}
