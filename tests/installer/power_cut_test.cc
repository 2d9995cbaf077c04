// Real power cuts: the sweep's installation on a small ext4 file system in a loop-mounted image,
// which is shut down at each host call that changes a file, without flushing its log (what the
// disk holds then is what a power cut leaves), mounted again (the log replayed) and started
// again. Needs root and loop devices; where they are not allowed the test says so and is
// skipped: the sweep's simulated power cuts (powercut) cover every machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "recovery/disk_history.h"
#include "support/crash_run.h"
#include "support/host.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;
using testing_support::Operator;
using testing_support::RunInstallerChild;
using testing_support::Succeeds;

class PowerCutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(mount_);
        constexpr const char* Instead = "; the power cuts are simulated by the sweep instead";
        if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an ext4 image" << Instead;
        if (!Succeeds({"truncate", "-s", "32M", image_}) ||
            !Succeeds({"mkfs.ext4", "-q", "-F", image_})) {
            GTEST_SKIP() << "no ext4 image can be made here (truncate, mkfs.ext4)" << Instead;
        }
        if (!Mount()) GTEST_SKIP() << "no loop device can be mounted here" << Instead;
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) Succeeds({"umount", mount_.string()});
    }

    bool Mount() { return Succeeds({"mount", "-o", "loop", image_, mount_.string()}); }

    testing_support::TempFolder temp_;
    const std::string image_ = (temp_ / "ext4.img").string();
    const fs::path mount_ = temp_ / "mnt";
    bool mounted_ = false;
};

TEST_F(PowerCutTest, EveryHostCallOfAnInstallationOnExt4) {
    const testing_support::StoppedClock clock;
    const fs::path pristine = temp_ / "pristine";
    testing_support::MakeSweepTree(pristine);
    const testing_support::BbsFiles before = testing_support::ReadBbsFiles(pristine);
    const fs::path run = mount_ / "run";
    testing_support::CopyTree(pristine, run);
    const ChildResult clean =
        RunInstallerChild(run, {platform::FaultKind::Count, 0}, Operator::Install);
    ASSERT_EQ(clean.status, 0);
    const testing_support::BbsFiles after = testing_support::ReadBbsFiles(run);

    int lost = 0;
    int settled = 0;
    for (long k = 1; k <= clean.calls; ++k) {
        testing_support::CopyTree(pristine, run);
        sync();  // the tree itself is on the disk before the cut
        const ChildResult cut =
            RunInstallerChild(run, {platform::FaultKind::Shutdown, k}, Operator::Install);
        EXPECT_EQ(cut.status, 128 + 9) << k;
        ASSERT_TRUE(Succeeds({"umount", mount_.string()}));
        mounted_ = false;
        ASSERT_TRUE(Mount());
        mounted_ = true;
        const ChildResult restart = RunInstallerChild(run, {}, Operator::Restart);
        if (restart.settled) ++settled;
        std::string problem = testing_support::CheckOutcome(run, before, after);
        if (restart.status != 0)
            problem += "the restart ended with " + std::to_string(restart.status);
        if (!problem.empty()) ++lost;
        EXPECT_EQ(problem, "") << "cut at " << k;
    }
    EXPECT_GT(settled, 0) << "no cut left an update to finish or undo";
    std::printf(
        "ext4 power cuts: %ld host calls, %d left an update to put right, %d lost or "
        "mismatched\n",
        clean.calls, settled, lost);
}

}  // namespace
