// Sharing modes: locks that another process sees, and the DOS rules between two opens.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "support/machine.h"
#include "support/other_process.h"

namespace {

using platform::OpenMode;
using platform::Sharing;
using platform::Status;
using testing_support::MachineTest;
using testing_support::WriteFile;

// Each test opens the same 1280-byte file twice and checks the code of the later open: 0 when it
// is admitted, 70 when sharing refuses it. The first hold is either another process, started by
// HoldInChild and ended by Release, or a second StreamFile in this process. A hold must be in
// place before Open is called, and it lasts as long as the object that owns it.
class SharingTest : public MachineTest {
  protected:
    SharingTest() {
        c_ = MapHardDisk('C');
        WriteFile(c_ / "FAREA.DAT", std::string(1280, 'x'));
    }

    // Another process that opens FAREA.DAT as a record file with `sharing` and holds it
    // until Release().
    void HoldInChild(Sharing sharing) {
        holder_ = std::make_unique<testing_support::FileHeldByAnotherProcess>(
            c_.string(), "C:\\FAREA.DAT", 1280, sharing);
        ASSERT_TRUE(holder_->IsHeld());
    }

    void Release() { holder_.reset(); }

    // The caller owns `file`, so an open that succeeds keeps its locks after this returns and can
    // stand in the way of the next one.
    int Open(OpenMode mode, Sharing sharing, platform::StreamFile& file) {
        return file.Open(fs_, "C:\\FAREA.DAT", mode, sharing).code();
    }

    std::filesystem::path c_;
    std::unique_ptr<testing_support::FileHeldByAnotherProcess> holder_;
};

TEST_F(SharingTest, ExclusiveLockOfAnotherProcessRefusesEveryOpen) {
    HoldInChild(Sharing::Exclusive);
    // All six pairs of sharing and mode are refused: even a reader that denies nothing cannot join
    // an exclusive holder.
    for (Sharing sharing : {Sharing::Exclusive, Sharing::DenyWrite, Sharing::DenyNone}) {
        for (OpenMode mode : {OpenMode::ReadExisting, OpenMode::ReadWriteCreate}) {
            platform::StreamFile file;
            EXPECT_EQ(Open(mode, sharing, file), 70);
            EXPECT_FALSE(file.IsOpen());
        }
    }
    // Truncating is refused before it cuts the file.
    platform::StreamFile file;
    EXPECT_EQ(Open(OpenMode::ReadWriteTruncate, Sharing::DenyNone, file), 70);
    EXPECT_EQ(std::filesystem::file_size(c_ / "FAREA.DAT"), 1280u);
    Release();
    // The same open that would have been refused above now succeeds, which ties the refusals to
    // the other process's lock. It also shows that a StreamFile can be used again after a refused
    // open.
    EXPECT_EQ(Open(OpenMode::ReadWriteCreate, Sharing::Exclusive, file), 0);
}

TEST_F(SharingTest, DenyWriteOfAnotherProcessAdmitsOnlyReaders) {
    HoldInChild(Sharing::DenyWrite);  // a record file, opened for writing too
    // `reader` stays open to the end of the test, so the later opens meet both it and the other
    // process.
    platform::StreamFile reader, writer, other;
    EXPECT_EQ(Open(OpenMode::ReadExisting, Sharing::DenyNone, reader), 0);
    EXPECT_EQ(Open(OpenMode::ReadWriteCreate, Sharing::DenyNone, writer), 70);
    EXPECT_EQ(Open(OpenMode::ReadExisting, Sharing::DenyWrite, other), 70);  // it writes
    // Exclusive tolerates no other open, so it fails although this one only reads.
    EXPECT_EQ(Open(OpenMode::ReadExisting, Sharing::Exclusive, other), 70);
}

TEST_F(SharingTest, TwoOpensFollowTheDosSharingRules) {
    constexpr OpenMode kRead = OpenMode::ReadExisting;
    constexpr OpenMode kWrite = OpenMode::ReadWriteCreate;
    struct Case {
        const char* what;
        OpenMode first_mode;
        Sharing first;
        OpenMode second_mode;
        Sharing second;
        int code;
    };
    // An open is refused when either side denies what the other does, whichever came first. A
    // deny-write reader and a writer clash in both orders, while two deny-write readers get 0
    // because neither writes. Two deny-write writers get 70, as each writes against the other's
    // denial.
    const Case cases[] = {
        {"exclusive, exclusive", kWrite, Sharing::Exclusive, kWrite, Sharing::Exclusive, 70},
        {"exclusive reader, reader", kRead, Sharing::Exclusive, kRead, Sharing::DenyNone, 70},
        {"reader, exclusive", kRead, Sharing::DenyNone, kRead, Sharing::Exclusive, 70},
        {"writer, exclusive", kWrite, Sharing::DenyNone, kWrite, Sharing::Exclusive, 70},
        {"deny-write reader, same", kRead, Sharing::DenyWrite, kRead, Sharing::DenyWrite, 0},
        {"deny-write reader, reader", kRead, Sharing::DenyWrite, kRead, Sharing::DenyNone, 0},
        {"deny-write reader, writer", kRead, Sharing::DenyWrite, kWrite, Sharing::DenyNone, 70},
        {"writer, deny-write", kWrite, Sharing::DenyNone, kRead, Sharing::DenyWrite, 70},
        {"writer, writer", kWrite, Sharing::DenyNone, kWrite, Sharing::DenyNone, 0},
        {"deny-write writer, same", kWrite, Sharing::DenyWrite, kWrite, Sharing::DenyWrite, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that both go out of scope before the next case; a lock left
        // by an exclusive case would refuse the next first open.
        platform::StreamFile first, second;
        // The code in the table is that of the second open alone; without the first in place it
        // would prove nothing, so the test ends here on failure.
        ASSERT_EQ(Open(c.first_mode, c.first, first), 0);
        EXPECT_EQ(Open(c.second_mode, c.second, second), c.code);
    }
    // Closing releases the locks.
    platform::StreamFile first, second;
    ASSERT_EQ(Open(kWrite, Sharing::Exclusive, first), 0);
    // `first` is still in scope, so it is Close itself, not destruction, that must let the second
    // exclusive open in.
    ASSERT_TRUE(first.Close().ok());
    EXPECT_EQ(Open(kWrite, Sharing::Exclusive, second), 0);
}

}  // namespace
