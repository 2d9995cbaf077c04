// A BBS on a FAT file system, which has no hard links: the installation's sweep on a FAT image
// mounted through FUSE (fusefat), killed at each host call and started again. The backups-to-be
// are flushed copies there. Needs fusefat, mkfs.vfat and /dev/fuse; where they are missing the
// test says so and is skipped (the copies are tested in-process with refused links then).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/crash_run.h"
#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;
using testing_support::Operator;
using testing_support::RunInstallerChild;
using testing_support::Shell;

class FatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(mount_);
        if (!fs::exists("/dev/fuse") || !Shell("command -v fusefat >/dev/null") ||
            !Shell("truncate -s 32M " + image_) ||
            !Shell("mkfs.vfat " + image_ + " >/dev/null 2>&1") ||
            !Shell("fusefat -o rw+ " + image_ + " " + mount_.string() + " >/dev/null 2>&1")) {
            GTEST_SKIP() << "no FAT image can be mounted here (needs fusefat, mkfs.vfat and "
                            "/dev/fuse); the copies are tested with refused links instead";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) Shell("fusermount -u " + mount_.string());
    }

    testing_support::TempFolder temp_;
    const std::string image_ = (temp_ / "fat.img").string();
    const fs::path mount_ = temp_ / "mnt";
    bool mounted_ = false;
};

// The tree copied onto FAT, byte for byte: FAT takes no modes or owners, which a copy of the
// file system library sets.
void CopyOnto(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directory(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directory(target);
        } else {
            testing_support::WriteFile(target, testing_support::ReadFile(entry.path()));
        }
    }
}

// USERS.SUP is smaller than a cluster there: the copy of it shows whether the copy is read as
// the file holds it.
TEST_F(FatTest, AnInstallationKilledAtEachHostCallOnFat) {
    const fs::path pristine = temp_ / "pristine";
    testing_support::MakeSweepTree(pristine);
    const testing_support::BbsFiles before = testing_support::ReadBbsFiles(pristine);
    const fs::path run = mount_ / "RUN";
    CopyOnto(pristine, run);
    // The one mode that every file has there.
    const auto mode =
        static_cast<unsigned>(fs::status(run / "C/BBS/MWORK/FAREA.DAT").permissions());
    const ChildResult clean =
        RunInstallerChild(run, {platform::FaultKind::Count, 0}, Operator::Install);
    ASSERT_EQ(clean.status, 0) << "the disk installs on FAT";
    const testing_support::BbsFiles after = testing_support::ReadBbsFiles(run);
    ASSERT_NE(before, after);

    int lost = 0;
    for (long k = 1; k <= clean.calls; ++k) {
        CopyOnto(pristine, run);
        RunInstallerChild(run, {platform::FaultKind::Kill, k}, Operator::Install);
        const ChildResult restart = RunInstallerChild(run, {}, Operator::Restart);
        std::string problem = testing_support::CheckOutcome(run, before, after, mode);
        if (restart.status != 0)
            problem += "the restart ended with " + std::to_string(restart.status);
        if (!problem.empty()) ++lost;
        EXPECT_EQ(problem, "") << "killed at " << k;
    }
    std::printf("FAT: %ld host calls, killed at each, %d lost or mismatched\n", clean.calls, lost);
}

}  // namespace
