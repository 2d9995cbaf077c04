// A BBS on a FAT file system, which has no hard links: the installation's sweep on a FAT image
// mounted through FUSE (fusefat), killed at each host call and started again. The backups-to-be
// are flushed copies there. Needs fusefat, mkfs.vfat and /dev/fuse; where they are missing the
// test says so and is skipped (the copies are tested in-process with refused links then).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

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

class FatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(mount_);
        constexpr const char* Instead = "; the copies are tested with refused links instead";
        if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse here" << Instead;
        if (!Succeeds({"truncate", "-s", "32M", image_}) || !Succeeds({"mkfs.vfat", image_})) {
            GTEST_SKIP() << "no FAT image can be made here (truncate, mkfs.vfat)" << Instead;
        }
        if (!Succeeds({"fusefat", "-o", "rw+", image_, mount_.string()})) {
            GTEST_SKIP() << "fusefat cannot mount a FAT image here" << Instead;
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) Succeeds({"fusermount", "-u", mount_.string()});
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
// the file holds it. fusefat takes seconds a run, so the sweep kills at each of the last calls,
// which hold the commit with its copies, the index files and the history's second commit, and
// at every sixteenth call before them (the same host calls as on any other file system, which the
// crash sweep covers one by one). Most of a run is waiting for FAT's two-second clock to move on
// (a change must be seen to come after the time of the last), so the runs go side by side, each
// on a tree of its own.
TEST_F(FatTest, AnInstallationKilledAtEachHostCallOnFat) {
    constexpr long EveryCallOfTheLast = 32;
    constexpr long OneCallIn = 16;
    const testing_support::StoppedClock clock;
    const fs::path pristine = temp_ / "pristine";
    testing_support::MakeSweepTree(pristine);
    const testing_support::BbsFiles before = testing_support::ReadBbsFiles(pristine);
    const fs::path run = mount_ / "RUN";
    const fs::path mwork = run / "C" / "BBS" / "MWORK";
    CopyOnto(pristine, run);
    // The one mode that every file has there.
    const auto mode = static_cast<unsigned>(fs::status(mwork / "FAREA.DAT").permissions());
    const ChildResult clean =
        RunInstallerChild(run, {platform::FaultKind::Count, 0}, Operator::Install);
    ASSERT_EQ(clean.status, 0) << "the disk installs on FAT";
    const testing_support::BbsFiles after = testing_support::ReadBbsFiles(run);
    ASSERT_NE(before, after);

    const long dense_from = std::max(1L, clean.calls - EveryCallOfTheLast + 1);
    std::vector<long> kills;
    for (long k = 1; k <= clean.calls; ++k) {
        if (k >= dense_from || k % OneCallIn == 1) kills.push_back(k);
    }
    const std::vector<std::string> problems =
        testing_support::RunSideBySide(kills.size(), 13, [&](int worker, std::size_t i) {
            const long k = kills[i];
            const fs::path tree = mount_ / ("RUN" + std::to_string(worker));
            const fs::path in_mwork = tree / "C" / "BBS" / "MWORK";
            // The files after the disk on the worker's own tree, whose host paths its history
            // names: once in each worker.
            static std::optional<testing_support::BbsFiles> own_after;
            if (!own_after) {
                CopyOnto(pristine, tree);
                if (RunInstallerChild(tree, {platform::FaultKind::Count, 0}, Operator::Install)
                        .status != 0) {
                    return std::string("the disk does not install on the worker's tree");
                }
                own_after = testing_support::ReadBbsFiles(tree);
            }
            CopyOnto(pristine, tree);
            RunInstallerChild(tree, {platform::FaultKind::Kill, k}, Operator::Install);
            std::string problem;
            // Every call of the commit lies in the dense part: no backup-to-be is made yet.
            if (k == dense_from &&
                (fs::exists(in_mwork / "FAREA.ZBK") || fs::exists(in_mwork / "USERS.ZBK"))) {
                problem = "the commit begins before call " + std::to_string(k) + "; ";
            }
            const ChildResult restart = RunInstallerChild(tree, {}, Operator::Restart);
            problem += testing_support::CheckOutcome(tree, before, *own_after, mode);
            if (restart.status != 0)
                problem += "the restart ended with " + std::to_string(restart.status);
            return problem;
        });
    int lost = 0;
    for (std::size_t i = 0; i < kills.size(); ++i) {
        if (!problems[i].empty()) ++lost;
        EXPECT_EQ(problems[i], "") << "killed at " << kills[i];
    }
    std::printf(
        "FAT: %ld host calls, killed at %zu of them (each of the last %ld), %d lost or "
        "mismatched\n",
        clean.calls, kills.size(), clean.calls - dense_from + 1, lost);
}

}  // namespace
