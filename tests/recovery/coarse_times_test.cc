// A BBS on file systems whose times cannot tell a write from the commit's own change: ext3 with
// 128-byte inodes (whole seconds) in a loop-mounted image, and FAT through FUSE (fusefat, whose
// times a write leaves as they were). Another program writes FAREA.DAT or USERS.SUP in place,
// without a lock, right after the commit gave it its backup-to-be (the hard link on ext3, the
// flush of the copy on FAT), in the same tick of the clock, and may put the file's times back:
// the commit must see it, commit nothing and keep the write, for an installation and for
// zapok --undo. Needs root and loop devices (ext3) or fusefat and /dev/fuse (FAT); where they
// are missing the test says so and is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "installer/bbs_undo.h"
#include "installer/startup.h"
#include "platform/console/stop_request.h"
#include "platform/disk/host_calls.h"
#include "platform/disk/host_drive.h"
#include "runtime/state.h"
#include "support/crash_run.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::Succeeds;

// The other program: once zapok has made `staged`, the backup-to-be of `live`, it changes the
// first byte of `live` in place and, when `times_back`, gives it its times of before.
struct OtherProgram {
    std::string staged;
    fs::path live;
    bool times_back = false;
    bool wrote = false;

    void Write() {
        wrote = true;
        // The byte is read through an open of its own: fusefat loses a write to a file smaller
        // than a cluster through the open that read it.
        const char first = static_cast<char>(ReadFile(live).at(0) ^ 0x55);
        const int fd = ::open(live.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0) << live;
        struct stat before {};
        ASSERT_EQ(fstat(fd, &before), 0);
        ASSERT_EQ(pwrite(fd, &first, 1, 0), 1);
        ::close(fd);
        if (times_back) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, live.c_str(), times, 0), 0);
        }
    }
};

OtherProgram other;

bool NamesStaged(const char* name) {
    return !other.wrote && !other.staged.empty() && strcasecmp(name, other.staged.c_str()) == 0;
}

int LinkThenWrite(int from_dir, const char* from, int to_dir, const char* to) {
    const int result = platform::DirectHostCalls().link(from_dir, from, to_dir, to);
    if (result == 0 && NamesStaged(to)) other.Write();
    return result;
}

// The flush that finishes a copy made as the backup-to-be.
int FlushThenWrite(int fd) {
    const int result = platform::DirectHostCalls().fsync(fd);
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (result == 0 && !error && NamesStaged(path.filename().c_str())) other.Write();
    return result;
}

const platform::HostCallTable& WithOtherProgram() {
    static const platform::HostCallTable table = [] {
        platform::HostCallTable calls = platform::DirectHostCalls();
        calls.link = LinkThenWrite;
        calls.fsync = FlushThenWrite;
        return calls;
    }();
    return table;
}

enum class Coarse { Ext3, Fat };

void PrintTo(Coarse kind, std::ostream* out) { *out << (kind == Coarse::Ext3 ? "ext3" : "FAT"); }

class CoarseTimesTest : public testing_support::MachineTest,
                        public ::testing::WithParamInterface<Coarse> {
  protected:
    void SetUp() override {
        fs::create_directories(mount_);
        if (GetParam() == Coarse::Ext3) {
            if (geteuid() != 0 || !Succeeds({"truncate", "-s", "32M", image_}) ||
                !Succeeds({"mkfs.ext3", "-q", "-F", "-I", "128", image_}) ||
                !Succeeds({"mount", "-o", "loop", image_, mount_.string()})) {
                GTEST_SKIP() << "no ext3 image can be mounted here (needs root and loop devices)";
            }
        } else if (!fs::exists("/dev/fuse") || !Succeeds({"truncate", "-s", "32M", image_}) ||
                   !Succeeds({"mkfs.vfat", image_}) ||
                   !Succeeds({"fusefat", "-o", "rw+", image_, mount_.string()})) {
            GTEST_SKIP() << "no FAT image can be mounted here (needs fusefat, mkfs.vfat and "
                            "/dev/fuse)";
        }
        mounted_ = true;
        testing_support::MakeSweepTree(pristine_);
        fs_.Map('C', platform::MakeHostDrive(c_.string(), false));
        fs_.Map('E', platform::MakeHostDrive((pristine_ / "E").string(), true));
    }
    void TearDown() override {
        platform::UseHostCalls(nullptr);
        other = OtherProgram{};
        // The drives mapped on it keep descriptors open until the machine goes.
        if (mounted_) {
            if (GetParam() == Coarse::Ext3) {
                Succeeds({"umount", "-l", mount_.string()});
            } else {
                Succeeds({"fusermount", "-u", "-z", mount_.string()});
            }
        }
    }

    // The BBS of the sample tree on the image, byte for byte (FAT takes no modes).
    void FreshBbs() {
        fs::remove_all(c_);
        for (const auto& entry : fs::recursive_directory_iterator(pristine_ / "C")) {
            const fs::path target = c_ / fs::relative(entry.path(), pristine_ / "C");
            if (entry.is_directory()) {
                fs::create_directories(target);
            } else {
                testing_support::WriteFile(target, ReadFile(entry.path()));
            }
        }
        runtime::ResetInstallerState();
        platform::ClearStop();
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        ASSERT_TRUE(fs_.ChangeDirectory("C:\\START").ok());
    }

    // Installs the sample CD as the operator of the crash sweeps does; the exit status.
    int Install() {
        int answers = 0;
        keys_.OnKeyWait([&](std::size_t) {
            if (keys_.KeysLeft() != 0) return;
            if (++answers > 50) {
                ADD_FAILURE() << "asked again and again:\n" << ScreenText(18);
                platform::RequestStop(SIGTERM);
            }
            keys_.Type(testing_support::AnswerFor(testing_support::ScreenOf(console_),
                                                  testing_support::Operator::Install));
        });
        const int status = installer::RunInstaller();
        keys_.OnKeyWait(nullptr);
        return status;
    }

    // Arms the other program against `live` (FAREA.DAT or USERS.SUP).
    void WriteAfterStaging(const std::string& live, bool times_back) {
        other = OtherProgram{};
        other.staged = live.substr(0, live.find('.')) + ".ZBK";
        other.live = mwork_ / live;
        other.times_back = times_back;
        platform::UseHostCalls(&WithOtherProgram());
    }

    // "" when no work file, backup-to-be or journal is left in MWORK; otherwise their names.
    std::string WorkFilesLeft() const {
        std::string left;
        for (const char* name : {"FAREA.NEW", "FAREA.ZBK", "USERS.NEW", "USERS.ZBK", "ZAPOK.HSN",
                                 "ZAPOK.HSZ", "ZAPOK.JNL"}) {
            if (fs::exists(mwork_ / name)) left += std::string(name) + " ";
        }
        return left;
    }

    const std::string image_ = (temp_ / "coarse.img").string();
    const fs::path mount_ = temp_ / "mnt";
    const fs::path pristine_ = temp_ / "pristine";
    const fs::path c_ = mount_ / "C";
    const fs::path mwork_ = c_ / "BBS" / "MWORK";
    bool mounted_ = false;
};

struct Case {
    const char* live;
    bool times_back;
};
constexpr Case Cases[] = {{"USERS.SUP", true}, {"FAREA.DAT", true}, {"USERS.SUP", false}};

TEST_P(CoarseTimesTest, AWriteJustAfterTheBackupToBeIsMadeMeansNothingIsCommitted) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.live) + (c.times_back ? ", its times put back" : ""));
        FreshBbs();
        const testing_support::BbsFiles before = testing_support::ReadBbsFiles(mount_);
        WriteAfterStaging(c.live, c.times_back);
        EXPECT_EQ(Install(), 1) << "the disk was not installed";
        platform::UseHostCalls(nullptr);
        ASSERT_TRUE(other.wrote) << "zapok made no " << other.staged;
        const platform::ScreenPicture& box = keys_.ScreensAtKeyWaits().back();
        EXPECT_NE(box.Text(18).find(std::string(c.live) + " was Changed by Another Program!"),
                  std::string::npos)
            << box.Text(18);
        EXPECT_NE(box.Text(19).find("Zapok Changed Nothing: Run this Disk Again."),
                  std::string::npos)
            << box.Text(19);
        // The other program's write is kept, and nothing else changed.
        testing_support::BbsFiles expected = before;
        std::string& written = std::string(c.live) == "USERS.SUP" ? expected.users : expected.farea;
        written[0] = static_cast<char>(written[0] ^ 0x55);
        EXPECT_TRUE(testing_support::ReadBbsFiles(mount_) == expected);
        EXPECT_EQ(WorkFilesLeft(), "");
    }
}

TEST_P(CoarseTimesTest, AWriteJustAfterTheUndoMakesItsBackupToBeMeansNothingIsUndone) {
    FreshBbs();
    ASSERT_EQ(Install(), 0);
    testing_support::BbsFiles expected = testing_support::ReadBbsFiles(mount_);
    expected.users[0] = static_cast<char>(expected.users[0] ^ 0x55);
    WriteAfterStaging("USERS.SUP", true);
    std::string out, err;
    EXPECT_EQ(installer::UndoLastDisk((c_ / "BBS").string(), out, err), 1);
    platform::UseHostCalls(nullptr);
    ASSERT_TRUE(other.wrote) << "the undo made no USERS.ZBK";
    // The commit's refusal in its sentence, the file by its host path, as the BBS was given.
    EXPECT_EQ(err, "zapok: " + (c_ / "BBS" / "MWORK" / "USERS.SUP").string() +
                       " was changed by another program before the commit; nothing was undone\n");
    EXPECT_TRUE(testing_support::ReadBbsFiles(mount_) == expected);
    EXPECT_EQ(WorkFilesLeft(), "");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CoarseTimesTest, ::testing::Values(Coarse::Ext3, Coarse::Fat),
                         [](const ::testing::TestParamInfo<Coarse>& info) {
                             return info.param == Coarse::Ext3 ? "Ext3" : "Fat";
                         });

}  // namespace
