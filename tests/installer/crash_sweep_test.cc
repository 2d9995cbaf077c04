// The fault-injection sweep over a whole installation: for every host call that changes a file,
// a run killed there, one with a power cut there (writes not yet flushed lost), one with a full
// disk (61) and one with an I/O error (57) there; then the program is started again, and the
// BBS files must be both as before the disk or both as after it, byte for byte, with the
// backups as they belong and no work file left. Recovery is crashed too, at every host call of
// its own. Two commits broken on purpose show that the sweep catches what it is for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "recovery/disk_history.h"
#include "support/crash_run.h"
#include "support/host.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::FaultKind;
using platform::FaultPlan;
using testing_support::BbsFiles;
using testing_support::ChildResult;
using testing_support::Operator;
using testing_support::RunInstallerChild;

const char* KindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Kill:
            return "kill";
        case FaultKind::PowerCut:
            return "powercut";
        case FaultKind::DiskFull:
            return "enospc";
        case FaultKind::IoError:
            return "eio";
        default:
            return "other";
    }
}

class CrashSweepTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The history's entries are the same in every run.
        clock_ = std::make_unique<testing_support::StoppedClock>();
        temp_ = std::make_unique<testing_support::TempFolder>();
        pristine_ = *temp_ / "pristine";
        testing_support::MakeSweepTree(pristine_);
        before_ = testing_support::ReadBbsFiles(pristine_);
        // A run without a fault: what the disk makes of the files, and how many host calls
        // change files on the way.
        // At the path of every later run: the history names the files written by their host
        // paths.
        const fs::path clean = *temp_ / "run";
        testing_support::CopyTree(pristine_, clean);
        const ChildResult run =
            RunInstallerChild(clean, FaultPlan{FaultKind::Count, 0}, Operator::Install);
        ASSERT_EQ(run.status, 0);
        calls_ = run.calls;
        after_ = testing_support::ReadBbsFiles(clean);
    }
    static void TearDownTestSuite() {
        temp_.reset();
        clock_.reset();
    }

    // One run with `plan`, then restarts (the first with `restart_plan`) until one runs
    // through; "" when the files came out right.
    std::string CrashAndRecover(FaultPlan plan, FaultPlan restart_plan = {},
                                ChildResult* install = nullptr, ChildResult* restart = nullptr) {
        const fs::path run = *temp_ / "run";
        testing_support::CopyTree(pristine_, run);
        const ChildResult first = RunInstallerChild(run, plan, Operator::Install);
        if (install != nullptr) *install = first;
        const ChildResult again = RunInstallerChild(run, restart_plan, Operator::Restart);
        if (restart != nullptr) *restart = again;
        if (again.status != 0) {
            const ChildResult last = RunInstallerChild(run, {}, Operator::Restart);
            if (last.status != 0) return "the restart ended with " + std::to_string(last.status);
        }
        return testing_support::CheckOutcome(run, before_, after_);
    }

    static inline std::unique_ptr<testing_support::StoppedClock> clock_;
    static inline std::unique_ptr<testing_support::TempFolder> temp_;
    static inline fs::path pristine_;
    static inline BbsFiles before_, after_;
    static inline long calls_ = 0;
};

TEST_F(CrashSweepTest, EveryHostCallOfAnInstallation) {
    ASSERT_GT(calls_, 20) << "the sweep would prove little";
    ASSERT_NE(before_, after_);
    const auto start = std::chrono::steady_clock::now();
    std::map<FaultKind, int> bad;
    int runs = 0;
    for (FaultKind kind :
         {FaultKind::Kill, FaultKind::PowerCut, FaultKind::DiskFull, FaultKind::IoError}) {
        for (long k = 1; k <= calls_; ++k) {
            ChildResult install, restart;
            const std::string problem = CrashAndRecover({kind, k}, {}, &install, &restart);
            ++runs;
            if (!problem.empty()) ++bad[kind];
            EXPECT_EQ(problem, "") << KindName(kind) << ":" << k;
            if (kind == FaultKind::Kill || kind == FaultKind::PowerCut) {
                EXPECT_EQ(install.status, 128 + 9) << KindName(kind) << ":" << k << " ran on";
            } else {
                // A failure is put right before the program ends: nothing is left to recover.
                EXPECT_FALSE(restart.settled) << KindName(kind) << ":" << k;
                EXPECT_NE(install.status, 128 + 9) << KindName(kind) << ":" << k;
            }
        }
    }
    int lost = 0;
    for (const auto& [kind, count] : bad) lost += count;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "crash sweep: %ld host calls x 4 fault kinds = %d runs, %d lost or mismatched "
        "(%.1f s)\n",
        calls_, runs, lost, seconds);
}

TEST_F(CrashSweepTest, RecoveryThatIsCrashedItself) {
    // Every point of the installation whose crash leaves the restart something to do, and
    // there every host call of the restart, killed or cut.
    int pairs = 0;
    int lost = 0;
    for (FaultKind kind : {FaultKind::Kill, FaultKind::PowerCut}) {
        for (long k = 1; k <= calls_; ++k) {
            // Crashed where the runs are, for the host paths in the history.
            const fs::path crashed = *temp_ / "crashed";
            testing_support::CopyTree(pristine_, *temp_ / "run");
            RunInstallerChild(*temp_ / "run", {kind, k}, Operator::Install);
            testing_support::CopyTree(*temp_ / "run", crashed);
            const fs::path probe = *temp_ / "probe";
            testing_support::CopyTree(crashed, probe);
            const ChildResult restart = RunInstallerChild(probe, {}, Operator::Restart);
            if (!restart.settled) continue;
            for (long j = 1; j <= restart.calls; ++j) {
                const fs::path run = *temp_ / "run";
                testing_support::CopyTree(crashed, run);
                RunInstallerChild(run, {kind, j}, Operator::Restart);
                const ChildResult last = RunInstallerChild(run, {}, Operator::Restart);
                std::string problem = testing_support::CheckOutcome(run, before_, after_);
                if (last.status != 0)
                    problem += "the last restart ended with " + std::to_string(last.status);
                ++pairs;
                if (!problem.empty()) ++lost;
                EXPECT_EQ(problem, "") << KindName(kind) << ":" << k << " then " << j;
            }
        }
    }
    EXPECT_GT(pairs, 0);
    std::printf("recovery crashed: %d pairs of points, %d lost or mismatched\n", pairs, lost);
}

TEST_F(CrashSweepTest, CatchesACommitWithoutJournalAndOneWithoutFlush) {
    struct Case {
        platform::BrokenCommit broken;
        FaultKind kind;
    };
    for (const Case& c : {Case{platform::BrokenCommit::NoJournal, FaultKind::Kill},
                          Case{platform::BrokenCommit::NoFlush, FaultKind::PowerCut}}) {
        int lost = 0;
        for (long k = 1; k <= calls_ + 2; ++k) {
            if (!CrashAndRecover({c.kind, k, c.broken}).empty()) ++lost;
        }
        EXPECT_GT(lost, 0) << "the sweep missed the broken commit " << static_cast<int>(c.broken);
        std::printf(
            "broken commit %s: %d of the %s points lost or mismatched data\n",
            c.broken == platform::BrokenCommit::NoJournal ? "without journal" : "without flush",
            lost, KindName(c.kind));
    }
}

}  // namespace
