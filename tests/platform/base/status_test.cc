// Host errors as DOS status numbers: the mapping table, and a full and a read-only disk on
// small file systems mounted for the test (skipped where mounting is not allowed).
#include "platform/base/status.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <string>

#include "platform/disk/files.h"
#include "support/machine.h"

namespace {

using platform::Sharing;
using platform::Status;
using testing_support::MachineTest;
using testing_support::WriteFile;

// Checks how host errno values become DOS status numbers, first through the mapping function alone
// and then on real file systems. The mapping takes the operation along with the errno, since a
// missing or existing name means different things to different operations. The disk tests map a
// drive letter to a host folder, mount a small tmpfs over it, and provoke errors through the same
// file classes that a program would use; where mounting isn't allowed they skip.
TEST(StatusFromErrnoTest, MapsHostErrorsOntoDosNumbers) {
    struct Case {
        int error;
        int code;
    };
    // The last row covers the fallback: 0, a negative number and an unknown errno all give 57.
    // EAGAIN and EWOULDBLOCK are one number on Linux.
    const Case cases[] = {
        {ENOENT, 53},    {ENOTDIR, 53}, {ELOOP, 53},  {EXDEV, 53},       {ENAMETOOLONG, 53},
        {EEXIST, 75},    {EACCES, 75},  {EPERM, 75},  {EROFS, 75},       {EISDIR, 75},
        {ENOTEMPTY, 75}, {EBUSY, 75},   {ENOSPC, 61}, {EDQUOT, 61},      {EFBIG, 61},
        {EIO, 57},       {ENOMEM, 57},  {EAGAIN, 70}, {EWOULDBLOCK, 70}, {ENOLCK, 70},
        {ENOMEDIUM, 71}, {ENODEV, 71},  {ESTALE, 71}, {EMFILE, 67},      {ENFILE, 67},
        {0, 57},         {-1, 57},      {99999, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Status status =
            platform::StatusFromErrno(c.error, platform::Operation::File, "C:\\FAREA.DAT");
        EXPECT_EQ(status.code(), c.code);
        // rfind with position 0 looks only at the start, so this asks whether the detail begins
        // with the path.
        EXPECT_EQ(status.detail().rfind("C:\\FAREA.DAT: ", 0), 0u) << status.detail();
    }
    EXPECT_EQ(platform::StatusFromErrno(ENOENT, platform::Operation::Directory, "C:\\NOPE").code(),
              76);
}

// What a missing name and a name that is there already mean depends on the operation.
TEST(StatusFromErrnoTest, TheOperationDecidesMissingAndExistingNames) {
    using platform::Operation;
    struct Case {
        Operation operation;
        int missing;   // ENOENT, and NotFound
        int existing;  // EEXIST
        int full;      // ENOSPC
    };
    // ImageRead gives 57 for each of these errors: whatever the host reports, the drive's reader
    // sees a device error.
    const Case cases[] = {
        {Operation::DriveRoot, 71, 75, 61}, {Operation::Directory, 76, 75, 61},
        {Operation::File, 53, 75, 61},      {Operation::NewName, 53, 58, 61},
        {Operation::ImageRead, 57, 57, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        EXPECT_EQ(platform::StatusFromErrno(ENOENT, c.operation, "X").code(), c.missing);
        EXPECT_EQ(platform::NotFound(c.operation, "X").code(), c.missing);
        EXPECT_EQ(platform::StatusFromErrno(EEXIST, c.operation, "X").code(), c.existing);
        EXPECT_EQ(platform::StatusFromErrno(ENOSPC, c.operation, "X").code(), c.full);
    }
    EXPECT_EQ(platform::StatusFromErrno(ENOTDIR, Operation::DriveRoot, "/srv/bbs").detail(),
              "/srv/bbs: drive not ready");
}

// A tmpfs mounted on `directory` in a mount namespace of this test's own, unmounted at the end.
class TinyMount {
  public:
    TinyMount(const std::filesystem::path& directory, const char* options) : directory_(directory) {
        // Runs once in the process, and later mounts reuse the outcome. Making the tree private
        // matters because a new namespace can still share mount events with its parent, and the
        // tmpfs would then show up on the host.
        static const bool private_namespace =
            unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // The short circuit keeps mount from being tried outside a private namespace.
        mounted_ = private_namespace && mount("tmpfs", directory.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TinyMount() {
        // MNT_DETACH takes the mount out of the tree even while a file on it is still open, as
        // after a failed test.
        if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool MakeReadOnly() {
        // A remount keeps the contents, so files written before it can still be read.
        return mount(nullptr, directory_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::filesystem::path directory_;
    bool mounted_ = false;
};

class DiskStatusTest : public MachineTest {};

TEST_F(DiskStatusTest, FullDiskIs61) {
    const std::filesystem::path f = MapHardDisk('F');
    // 65,536 bytes hold at most 51 records of 1280, so the 1000 writes below must run out of
    // space.
    TinyMount disk(f, "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    platform::RecordFile records;
    ASSERT_TRUE(records.Open(fs_, "F:\\FAREA.DAT", 1280, Sharing::Exclusive).ok());
    const std::vector<std::uint8_t> record(1280, 'r');
    Status status;
    for (std::uint32_t n = 1; n <= 1000 && status.ok(); ++n) status = records.Write(n, record);
    // Buffered data may reach the disk only on closing, so the error may first show there.
    if (status.ok()) status = records.Close();
    EXPECT_EQ(status.code(), 61) << status.detail();

    ASSERT_TRUE(fs_.Delete("F:\\FAREA.DAT").ok());
    platform::TextWriter writer;
    ASSERT_TRUE(writer.Open(fs_, "F:\\QOR1.V15").ok());
    status = Status::Ok();
    // 2000 lines of 76 characters are at least 152,000 bytes, more than twice the disk.
    for (int i = 0; i < 2000 && status.ok(); ++i) status = writer.WriteLine(std::string(76, 'l'));
    if (status.ok()) status = writer.Close();
    EXPECT_EQ(status.code(), 61) << status.detail();
}

TEST_F(DiskStatusTest, ReadOnlyHostDirectoryRefusesWithCode75) {
    const std::filesystem::path r = MapHardDisk('R');
    TinyMount disk(r, "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    WriteFile(r / "USERS.SUP", "users");
    // USERS.SUP must be written before this, as nothing can be created afterwards.
    ASSERT_TRUE(disk.MakeReadOnly());
    std::unique_ptr<platform::FileHandle> handle;
    EXPECT_EQ(
        fs_.Open("R:\\USERS.SUP", platform::OpenMode::ReadWriteCreate, Sharing::DenyNone, handle)
            .code(),
        75);
    EXPECT_EQ(
        fs_.Open("R:\\NEW.DAT", platform::OpenMode::ReadWriteCreate, Sharing::DenyNone, handle)
            .code(),
        75);
    EXPECT_EQ(fs_.Delete("R:\\USERS.SUP").code(), 75);
    EXPECT_EQ(fs_.Rename("R:\\USERS.SUP", "R:\\USERS.OLD").code(), 75);
    EXPECT_EQ(fs_.MakeDirectory("R:\\NEW").code(), 75);
    // Reading still works, an exclusive reader included.
    platform::StreamFile file;
    EXPECT_TRUE(
        file.Open(fs_, "R:\\USERS.SUP", platform::OpenMode::ReadExisting, Sharing::Exclusive).ok());
}

}  // namespace
