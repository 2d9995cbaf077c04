// The fault-injection point of host drives and the replacing rename it covers: which host
// calls count, what each fault kind does to them, and that a power cut loses exactly the
// writes not yet flushed.
#include "testaids/fault_injection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::FaultKind;
using platform::FaultPlan;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Gives each test a drive C on the host folder c_, so that a file can be laid down or checked
// through the host and used by its DOS path. The faults are disarmed at the end, because an armed
// plan holds for the whole process and would reach the tests that follow.
class FaultInjectionTest : public testing_support::MachineTest {
  protected:
    FaultInjectionTest() { c_ = MapHardDisk('C'); }
    ~FaultInjectionTest() override { platform::DisarmFaults(); }

    // Each step runs only while the status is good, so the first failure is what the caller gets.
    // Without `sync` the fsync is left out, and the file costs four changing calls instead of
    // five.
    platform::Status WriteText(const char* path, std::string_view text, bool sync) {
        platform::StreamFile file;
        platform::Status status = file.Open(fs_, path, platform::OpenMode::ReadWriteTruncate,
                                            platform::Sharing::DenyNone);
        if (status.ok()) {
            status = file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        }
        if (status.ok() && sync) status = file.Sync();
        if (status.ok()) status = file.Close();
        return status;
    }

    fs::path c_;
};

TEST_F(FaultInjectionTest, ReplaceRenamesOverTheFileUnderItsOwnHostName) {
    // The host name is in small letters and the DOS path in capitals, so Replace has to find the
    // file without regard to case.
    WriteFile(c_ / "farea.dat", "old");
    WriteFile(c_ / "FAREA.NEW", "new");
    ASSERT_TRUE(fs_.Replace("C:\\FAREA.NEW", "C:\\FAREA.DAT").ok());
    EXPECT_EQ(ReadFile(c_ / "farea.dat"), "new");
    EXPECT_FALSE(fs::exists(c_ / "FAREA.DAT")) << "no second spelling beside the replaced file";
    EXPECT_FALSE(fs::exists(c_ / "FAREA.NEW"));
    // Here no A.DAT exists yet, so the file takes its new name as the path spells it.
    WriteFile(c_ / "A.NEW", "a");
    ASSERT_TRUE(fs_.Replace("C:\\A.NEW", "C:\\A.DAT").ok());
    EXPECT_EQ(ReadFile(c_ / "A.DAT"), "a");
    EXPECT_EQ(fs_.Replace("C:\\GONE.NEW", "C:\\A.DAT").code(), 53);
    fs::create_directories(c_ / "DIR");
    EXPECT_EQ(fs_.Replace("C:\\A.DAT", "C:\\DIR").code(), 75);
}

TEST_F(FaultInjectionTest, OnlyCallsThatChangeFilesCountAndTheChosenOneFails) {
    // Writing a file with a flush and a close: open, truncate, write, fsync, close.
    platform::ArmFaults({FaultKind::Count, 0});
    ASSERT_TRUE(WriteText("C:\\X.TXT", "x", true).ok());
    std::string name;
    ASSERT_TRUE(fs_.FindFirst("C:\\*.*", name).ok());
    platform::TextReader reader;
    ASSERT_TRUE(reader.Open(fs_, "C:\\X.TXT").ok());
    reader.Close();
    EXPECT_EQ(platform::ChangingCalls(), 5) << "searches and reads do not count";

    struct Case {
        FaultKind kind;
        long at;
        int code;
    };
    // `at` counts the calls from 1: in WriteText 3 is the write, 4 the fsync and 1 the open.
    for (const Case& c : {Case{FaultKind::DiskFull, 3, 61}, Case{FaultKind::IoError, 4, 57},
                          Case{FaultKind::DiskFull, 1, 61}}) {
        SCOPED_TRACE(c.at);
        // Puts a file there beforehand, so that the rename below has a source even when the open
        // fails.
        WriteFile(c_ / "Y.TXT", "before");
        platform::ArmFaults({c.kind, c.at});
        EXPECT_EQ(WriteText("C:\\Y.TXT", "after", true).code(), c.code);
        // Arming starts the count afresh, so the rename is call 1. It fails only in the case with
        // `at` 1; with 3 or 4 it goes through and gives 0.
        platform::ArmFaults({c.kind, c.at});
        EXPECT_EQ(fs_.Rename("C:\\Y.TXT", "C:\\Z.TXT").code(), c.at == 1 ? c.code : 0);
        // After a failed rename there is no Z.TXT, and fs::remove then just returns false.
        fs::remove(c_ / "Z.TXT");
    }
}

TEST_F(FaultInjectionTest, APowerCutLosesWhatWasNotFlushed) {
    WriteFile(c_ / "KEPT.TXT", "on disk before");
    int status = 0;
    // The power cut ends the process with SIGKILL, so the writes run in a child, and the parent
    // looks at what they left on the drive.
    const pid_t cut = fork();
    if (cut == 0) {
        platform::ArmFaults({FaultKind::PowerCut, 11});
        // Calls 1-5; 6-9 (open, truncate, write, close); the open of NEW.TXT is call 10 and
        // its truncation 11, where the power goes.
        (void)WriteText("C:\\FLUSHED.TXT", "flushed", true);
        (void)WriteText("C:\\KEPT.TXT", "changed, not flushed", false);
        (void)WriteText("C:\\NEW.TXT", "never flushed", false);
        // Reached only if the power did not go; WIFSIGNALED below then fails. _exit skips the exit
        // handlers that the child has inherited from the test program.
        _exit(3);
    }
    waitpid(cut, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(ReadFile(c_ / "FLUSHED.TXT"), "flushed");
    // All four calls for this file went through, but a close is not a flush, so the old bytes are
    // back.
    EXPECT_EQ(ReadFile(c_ / "KEPT.TXT"), "on disk before");
    EXPECT_EQ(ReadFile(c_ / "NEW.TXT"), "") << "its name stays, its bytes are lost";
}

TEST(FaultPlanTest, ParsesTheVariable) {
    struct Case {
        const char* text;
        bool ok;
        FaultKind kind;
        long at;
    };
    const Case cases[] = {
        {"kill:17", true, FaultKind::Kill, 17},     {"powercut:1", true, FaultKind::PowerCut, 1},
        {"enospc:3", true, FaultKind::DiskFull, 3}, {"eio:40", true, FaultKind::IoError, 40},
        {"slow:20", true, FaultKind::Slow, 20},     {"count", true, FaultKind::Count, 0},
        {"kill", false, FaultKind::Count, 0},       {"kill:0", false, FaultKind::Count, 0},
        {"kill:1x", false, FaultKind::Count, 0},    {"crash:3", false, FaultKind::Count, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FaultPlan plan;
        std::string error;
        EXPECT_EQ(platform::ParseFaultPlan(c.text, plan, error), c.ok);
        // After a refused text the plan must read Count and 0, and the error must say something;
        // after a good one the error stays empty.
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.at, c.at);
        EXPECT_EQ(error.empty(), c.ok);
    }
}

}  // namespace
