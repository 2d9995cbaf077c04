// What an open file holds now, read through a second open of it (WriteBehindFile::ContentsNow),
// against what the open knows from the bytes that passed it (Contents): a write of another
// program in place shows in the one and not in the other, whatever the file's times say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/disk/checksum.h"
#include "platform/disk/files.h"
#include "support/machine.h"

namespace {

using platform::FileContents;
using testing_support::ReadFile;
using testing_support::WriteFile;

using testing_support::ContentsOf;

class ContentsNowTest : public testing_support::MachineTest {
  protected:
    ContentsNowTest() { c_ = MapHardDisk('C'); }

    // Another program writes `byte` at `offset` of `name` in place, without a lock.
    void WriteInPlace(const char* name, std::streamoff offset, char byte) {
        std::fstream file(c_ / name, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(offset);
        file.put(byte);
    }

    std::filesystem::path c_;
};

// A file of several blocks of the read, read to its end through its open.
TEST_F(ContentsNowTest, ShowsWhatAnotherProgramWroteSinceTheOpenReadIt) {
    const std::string bytes(3 * 1024 * 1024 + 5, 'u');
    WriteFile(c_ / "USERS.SUP", bytes);
    platform::StreamFile file;
    ASSERT_TRUE(file.Open(fs_, "C:\\USERS.SUP", platform::OpenMode::ReadExisting,
                          platform::Sharing::DenyNone)
                    .ok());
    std::vector<std::uint8_t> read(bytes.size());
    ASSERT_TRUE(file.Read(read).ok());
    FileContents known, now;
    ASSERT_TRUE(file.Contents(known).ok());
    ASSERT_TRUE(file.ContentsNow(now).ok());
    EXPECT_EQ(known, ContentsOf(bytes));
    EXPECT_EQ(now, ContentsOf(bytes));

    WriteInPlace("USERS.SUP", static_cast<std::streamoff>(bytes.size() - 1), 'x');
    ASSERT_TRUE(file.Contents(known).ok());
    ASSERT_TRUE(file.ContentsNow(now).ok());
    EXPECT_EQ(known, ContentsOf(bytes)) << "the open knows the bytes that passed it";
    EXPECT_EQ(now, ContentsOf(ReadFile(c_ / "USERS.SUP")));

    // The very file that is open, not what its name leads to by now.
    WriteFile(c_ / "OTHER.TMP", "another file");
    std::filesystem::rename(c_ / "OTHER.TMP", c_ / "USERS.SUP");
    ASSERT_TRUE(file.ContentsNow(now).ok());
    EXPECT_EQ(now.length, bytes.size());
}

// A file that this program holds with a sharing mode that keeps every other open out, as
// FAREA.DAT is held: the second open takes no sharing mode, so its own lock does not stop it.
TEST_F(ContentsNowTest, ReadsAFileThatThisOpenHoldsExclusively) {
    WriteFile(c_ / "FAREA.DAT", std::string(2 * 1280, 'a'));
    platform::RecordFile file;
    ASSERT_TRUE(file.Open(fs_, "C:\\FAREA.DAT", 1280, platform::Sharing::Exclusive).ok());
    WriteInPlace("FAREA.DAT", 1280, 'b');
    FileContents now;
    const platform::Status status = file.ContentsNow(now);
    ASSERT_TRUE(status.ok()) << status.detail();
    EXPECT_EQ(now, ContentsOf(ReadFile(c_ / "FAREA.DAT")));
}

}  // namespace
