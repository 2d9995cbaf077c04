// A write that fails while a file is closed is not lost: the file stays open with what was
// buffered, and the retried close writes it, as the installer's retry after a full disk does.
#include <gtest/gtest.h>

#include "platform/disk/files.h"
#include "support/faulty_drive.h"
#include "support/machine.h"

namespace {

using testing_support::DriveOperation;
using testing_support::ReadFile;

class FilesRetryTest : public testing_support::MachineTest {
  protected:
    FilesRetryTest() : drive_(testing_support::MapFaultyDrive(fs_, 'D', temp_ / "D")) {}
    testing_support::FaultyDrive& drive_;
};

TEST_F(FilesRetryTest, AFailedCloseKeepsTheBufferedBytesForTheRetry) {
    {
        platform::TextWriter text;
        ASSERT_TRUE(text.Open(fs_, "D:\\LIST.TXT").ok());
        ASSERT_TRUE(text.WriteLine("first").ok());
        ASSERT_TRUE(text.WriteLine("second").ok());
        drive_.Fail(DriveOperation::Write, 61);
        EXPECT_EQ(text.Close().code(), 61);
        EXPECT_TRUE(text.IsOpen());
        EXPECT_TRUE(text.Close().ok());
    }
    EXPECT_EQ(ReadFile(temp_ / "D" / "LIST.TXT"), "first\r\nsecond\r\n");

    {
        platform::RecordFile records;
        ASSERT_TRUE(records.Open(fs_, "D:\\AREAS.DAT", 4, platform::Sharing::Exclusive).ok());
        const std::uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
        ASSERT_TRUE(records.Write(1, a).ok());
        ASSERT_TRUE(records.Write(2, b).ok());
        drive_.Fail(DriveOperation::Write, 57);
        EXPECT_EQ(records.Close().code(), 57);
        EXPECT_TRUE(records.Close().ok());
    }
    EXPECT_EQ(ReadFile(temp_ / "D" / "AREAS.DAT"), std::string("\1\2\3\4\5\6\7\x08"));

    {
        platform::StreamFile stream;
        ASSERT_TRUE(stream
                        .Open(fs_, "D:\\USERS.SUP", platform::OpenMode::ReadWriteTruncate,
                              platform::Sharing::DenyNone)
                        .ok());
        const std::uint8_t bytes[3] = {9, 8, 7};
        ASSERT_TRUE(stream.Write(bytes).ok());
        drive_.Fail(DriveOperation::Write, 61);
        EXPECT_EQ(stream.Close().code(), 61);
        EXPECT_TRUE(stream.Close().ok());
    }
    EXPECT_EQ(ReadFile(temp_ / "D" / "USERS.SUP"), std::string("\x09\x08\x07"));
}

// A line made in the room that the writer gives is taken only by its commit: where the room
// could not be had (the buffer could not be written out), asking for it again writes the line
// once, after the bytes that had stayed buffered.
TEST_F(FilesRetryTest, ALineWhoseRoomCouldNotBeHadIsRetriedWholeNeverDoubled) {
    std::string expected;
    int failures = 0;
    {
        platform::TextWriter text;
        ASSERT_TRUE(text.Open(fs_, "D:\\LIST.TXT").ok());
        // 78-byte lines past two write-outs of the buffer, which fail twice each: the line
        // that meets them has its room asked for three times.
        for (int n = 0; n < 2000; ++n) {
            const std::string line = std::string(76, static_cast<char>('A' + n % 26)) + "\r\n";
            if (n == 100 || n == 900) drive_.Fail(DriveOperation::Write, 61, 2);
            char* room = nullptr;
            platform::Status status;
            for (int attempt = 0; attempt < 3; ++attempt) {
                status = text.Room(line.size(), room);
                if (status.ok()) break;
                EXPECT_EQ(status.code(), 61);
                EXPECT_EQ(room, nullptr);
                ++failures;
            }
            ASSERT_TRUE(status.ok()) << "line " << n;
            std::copy(line.begin(), line.end(), room);
            text.Commit(line.size());
            expected += line;
        }
        EXPECT_TRUE(text.Close().ok());
        EXPECT_EQ(text.Written().length, expected.size());
    }
    EXPECT_EQ(failures, 4);
    EXPECT_TRUE(ReadFile(temp_ / "D" / "LIST.TXT") == expected);
}

TEST_F(FilesRetryTest, AFileWhoseCloseFailedOpensAgainAfresh) {
    platform::RecordFile records;
    ASSERT_TRUE(records.Open(fs_, "D:\\AREAS.DAT", 2, platform::Sharing::Exclusive).ok());
    const std::uint8_t a[2] = {1, 2};
    ASSERT_TRUE(records.Write(1, a).ok());
    drive_.Fail(DriveOperation::Write, 61, -1);
    EXPECT_EQ(records.Close().code(), 61);
    // Its own lock does not keep it out, and nothing of the failed writes follows it.
    ASSERT_TRUE(records.Open(fs_, "D:\\AREAS.DAT", 2, platform::Sharing::Exclusive).ok());
    drive_.Heal();
    EXPECT_TRUE(records.Close().ok());
    EXPECT_EQ(ReadFile(temp_ / "D" / "AREAS.DAT"), "");
}

}  // namespace
