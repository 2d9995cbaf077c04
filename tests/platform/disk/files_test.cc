// Text, record and byte-stream files.
#include "platform/disk/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk/checksum.h"
#include "support/faulty_drive.h"
#include "support/machine.h"

namespace {

using platform::Sharing;
using platform::Status;
using testing_support::MachineTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

class FilesTest : public MachineTest {
  protected:
    FilesTest() { c_ = MapHardDisk('C'); }

    // The lines of `bytes` as ReadLine gives them; the lines given in place must be the same.
    std::vector<std::string> ReadAll(const std::string& bytes, int& last_code) {
        WriteFile(c_ / "IN.TXT", bytes);
        std::vector<std::string> copied, in_place;
        int in_place_code = 0;
        for (const bool copy : {true, false}) {
            platform::TextReader reader;
            EXPECT_TRUE(reader.Open(fs_, "C:\\IN.TXT").ok());
            std::vector<std::string>& lines = copy ? copied : in_place;
            std::string line;
            std::string_view view;
            while (!reader.AtEnd()) {
                Status status = copy ? reader.ReadLine(line) : reader.ReadLine(view);
                EXPECT_TRUE(status.ok()) << status.detail();
                lines.push_back(copy ? line : std::string(view));
            }
            (copy ? last_code : in_place_code) =
                (copy ? reader.ReadLine(line) : reader.ReadLine(view)).code();
        }
        EXPECT_EQ(in_place, copied);
        EXPECT_EQ(in_place_code, last_code);
        return copied;
    }

    std::filesystem::path c_;
};

TEST_F(FilesTest, TextLinesEndAtCrLfCrOrLfAndCtrlZ) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\nC\r\nD", {"A", "B", "C", "D"}},  // a last line without an end counts
        {"A\n\r\nB", {"A", "", "B"}},
        {"\n", {""}},
        {"A\r\n\x1A"
         "B\r\n",
         {"A"}},  // Ctrl-Z ends the file
        {"AB\x1A"
         "CD",
         {"AB"}},
        {"\x1A", {}},
        {"\xB0\xDB\t \x01\r\n", {"\xB0\xDB\t \x01"}},  // bytes pass unchanged
        // Ends far into a line, and an LF before a later CR.
        {std::string(300, 'x') + "\n" + std::string(600, 'y') + "\x1A\r",
         {std::string(300, 'x'), std::string(600, 'y')}},
        {std::string(700, 'z') + "\nA\r\n", {std::string(700, 'z'), "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        int last_code = 0;
        EXPECT_EQ(ReadAll(c.bytes, last_code), c.lines);
        EXPECT_EQ(last_code, 62);
    }
}

TEST_F(FilesTest, TextLinesAcrossTheReadBuffer) {
    // CR LF split over the 64 KiB boundary; a line longer than 32767 bytes is one line all the
    // same, of its first 32767 bytes, and so is one of exactly that length.
    std::string bytes(65535, 'a');
    bytes +=
        "\r\nshort\r\n" + std::string(70000, 'b') + "\r\n" + std::string(32767, 'c') + "\r\nend";
    int last_code = 0;
    const std::vector<std::string> lines = ReadAll(bytes, last_code);
    std::vector<std::size_t> sizes;
    for (const std::string& line : lines) sizes.push_back(line.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32767, 5, 32767, 32767, 3}));
    EXPECT_EQ(lines[1], "short");
    EXPECT_EQ(lines[2], std::string(32767, 'b'));
    EXPECT_EQ(lines[4], "end");
}

TEST_F(FilesTest, TextWriterEndsLinesWithCrLf) {
    platform::TextWriter writer;
    WriteFile(c_ / "OUT.TXT", "old contents that are longer");
    ASSERT_TRUE(writer.Open(fs_, "C:\\out.txt").ok());
    EXPECT_TRUE(writer.WriteLine("QOR1 \xB0").ok());
    EXPECT_TRUE(writer.Write("x").ok());
    EXPECT_TRUE(writer.WriteLine("").ok());
    EXPECT_TRUE(writer.Close().ok());
    EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), "QOR1 \xB0\r\nx\r\n");
    EXPECT_FALSE(std::filesystem::exists(c_ / "out.txt"));
}

TEST_F(FilesTest, TextWriterFollowsTheBytesItWrote) {
    // Lines of 78 bytes over several runs of the write buffer, then one text longer than a run.
    platform::TextWriter writer;
    ASSERT_TRUE(writer.Open(fs_, "C:\\OUT.TXT").ok());
    for (int i = 0; i < 4000; ++i) {
        ASSERT_TRUE(writer.WriteLine(std::string(76, static_cast<char>('A' + i % 26))).ok());
    }
    ASSERT_TRUE(writer.Write(std::string(300000, 'z')).ok());
    ASSERT_TRUE(writer.Close().ok());
    const std::string bytes = ReadFile(c_ / "OUT.TXT");
    ASSERT_EQ(bytes.size(), 4000u * 78 + 300000);
    const platform::FileContents expected{
        bytes.size(),
        platform::Crc32(0, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})};
    EXPECT_EQ(writer.Written(), expected);
}

TEST_F(FilesTest, TextReaderOfMissingFileIs53) {
    platform::TextReader reader;
    EXPECT_EQ(reader.Open(fs_, "C:\\ZAPOK.CFG").code(), 53);
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(FilesTest, RecordFileReadsWritesAndTruncates) {
    platform::RecordFile file;
    ASSERT_TRUE(file.Open(fs_, "C:\\FAREA.DAT", 4, Sharing::Exclusive).ok());
    EXPECT_TRUE(std::filesystem::exists(c_ / "FAREA.DAT"));  // created empty
    std::uint32_t length = 99;
    ASSERT_TRUE(file.Length(length).ok());
    EXPECT_EQ(length, 0u);

    const std::vector<std::uint8_t> one = {1, 1, 1, 1}, three = {3, 3, 3, 3};
    ASSERT_TRUE(file.Write(1, one).ok());
    ASSERT_TRUE(file.Write(3, three).ok());
    ASSERT_TRUE(file.Length(length).ok());
    EXPECT_EQ(length, 12u);  // buffered records count

    std::vector<std::uint8_t> record(4, 0xEE);
    ASSERT_TRUE(file.Read(3, record).ok());
    EXPECT_EQ(record, three);
    ASSERT_TRUE(file.Read(2, record).ok());
    EXPECT_EQ(record, std::vector<std::uint8_t>(4, 0));  // the gap reads as zeros
    ASSERT_TRUE(file.Read(9, record).ok());
    EXPECT_EQ(record, std::vector<std::uint8_t>(4, 0));  // beyond the end too
    ASSERT_TRUE(file.Write(3, one).ok());                // overwrites what the read window holds
    ASSERT_TRUE(file.Read(3, record).ok());
    EXPECT_EQ(record, one);

    // A read window filled while a written record waits in the write run holds that record.
    ASSERT_TRUE(file.Write(2, three).ok());
    ASSERT_TRUE(file.Read(1, record).ok());
    ASSERT_TRUE(file.Read(2, record).ok());
    EXPECT_EQ(record, three);

    ASSERT_TRUE(file.TruncateRecords(1).ok());
    ASSERT_TRUE(file.Length(length).ok());
    EXPECT_EQ(length, 4u);
    ASSERT_TRUE(file.Write(2, three).ok());
    ASSERT_TRUE(file.Close().ok());
    EXPECT_EQ(ReadFile(c_ / "FAREA.DAT"), std::string("\1\1\1\1\3\3\3\3"));
}

TEST_F(FilesTest, RecordFileReadsAPartialLastRecordWithZeros) {
    WriteFile(c_ / "USERS.SUP", "abcdefg");
    platform::RecordFile file;
    ASSERT_TRUE(file.Open(fs_, "C:\\USERS.SUP", 5, Sharing::DenyWrite).ok());
    std::vector<std::uint8_t> record(5);
    ASSERT_TRUE(file.Read(2, record).ok());
    EXPECT_EQ(record, (std::vector<std::uint8_t>{'f', 'g', 0, 0, 0}));
    EXPECT_EQ(file.Read(0, record).code(), 63);
}

TEST_F(FilesTest, RecordCopyOfManyRecords) {
    // Sequential copy through both buffers, as the BBS files are copied.
    constexpr std::uint32_t kLength = 1280;
    constexpr std::uint32_t kCount = 300;  // several read windows and write runs
    std::string bytes;
    for (std::uint32_t i = 0; i < kCount * kLength; ++i) bytes.push_back(static_cast<char>(i * 7));
    WriteFile(c_ / "FROM.DAT", bytes);
    platform::RecordFile from, to;
    ASSERT_TRUE(from.Open(fs_, "C:\\FROM.DAT", kLength, Sharing::DenyWrite).ok());
    ASSERT_TRUE(to.Open(fs_, "C:\\TO.DAT", kLength, Sharing::Exclusive).ok());
    std::vector<std::uint8_t> record(kLength);
    for (std::uint32_t n = 1; n <= kCount; ++n) {
        ASSERT_TRUE(from.Read(n, record).ok());
        ASSERT_TRUE(to.Write(n, record).ok());
    }
    ASSERT_TRUE(to.Close().ok());
    EXPECT_EQ(ReadFile(c_ / "TO.DAT"), bytes);
}

TEST_F(FilesTest, StreamFileReadsAndWritesSequentially) {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    WriteFile(c_ / "SRC.BIN", bytes);
    platform::StreamFile from, to;
    ASSERT_TRUE(
        from.Open(fs_, "C:\\SRC.BIN", platform::OpenMode::ReadExisting, Sharing::DenyWrite).ok());
    ASSERT_TRUE(
        to.Open(fs_, "C:\\DST.BIN", platform::OpenMode::ReadWriteTruncate, Sharing::Exclusive)
            .ok());
    std::string copied;
    for (std::size_t size : {1u, 1000u, 70000u, 5u, 128994u}) {
        std::vector<std::uint8_t> block(size);
        ASSERT_TRUE(from.Read(block).ok());
        ASSERT_TRUE(to.Write(block).ok());
        copied.append(block.begin(), block.end());
    }
    std::vector<std::uint8_t> past(3, 0xFF);
    ASSERT_TRUE(from.Read(past).ok());
    EXPECT_EQ(past, std::vector<std::uint8_t>(3, 0));
    std::uint64_t length = 0;
    ASSERT_TRUE(to.Length(length).ok());
    EXPECT_EQ(length, bytes.size());
    ASSERT_TRUE(to.Close().ok());
    EXPECT_EQ(copied, bytes);
    EXPECT_EQ(ReadFile(c_ / "DST.BIN"), bytes);
}

// A read window filled while written bytes wait in the write run holds them as written.
TEST_F(FilesTest, StreamReadAheadSeesBytesNotYetWrittenOut) {
    WriteFile(c_ / "BOTH.BIN", std::string(300000, 'a'));
    platform::StreamFile file;
    ASSERT_TRUE(
        file.Open(fs_, "C:\\BOTH.BIN", platform::OpenMode::ReadWriteCreate, Sharing::Exclusive)
            .ok());
    const std::vector<std::uint8_t> large(128 * 1024, 'W'), small(10, 'X');
    ASSERT_TRUE(file.Write(large).ok());  // out on the host at once
    ASSERT_TRUE(file.Write(small).ok());  // waits in the run
    std::vector<std::uint8_t> skip(large.size() - 100), before(10), across(100);
    ASSERT_TRUE(file.Read(skip).ok());
    ASSERT_TRUE(file.Read(before).ok());  // fills the window, which reaches the run
    ASSERT_TRUE(file.Read(across).ok());
    EXPECT_EQ(std::string(across.begin(), across.end()),
              std::string(90, 'W') + std::string(10, 'X'));
}

// Files written sequentially in small pieces, as the converted lists, FAREA.DAT and USERS.SUP
// are, reach the host in blocks that end on multiples of 64 KiB: every host write after the
// first fails here, so the file keeps exactly what the first one wrote.
TEST_F(FilesTest, SequentialWritesReachTheHostInAlignedBlocks) {
    using testing_support::DriveOperation;
    constexpr std::size_t kPiece = 1280;
    constexpr std::size_t kPieces = 240;  // 307,200 bytes: several blocks
    std::string bytes;
    for (std::size_t i = 0; i < kPiece * kPieces; ++i) bytes.push_back(static_cast<char>(i % 253));
    const auto piece = [&](std::size_t n) {
        return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * kPiece, kPiece);
    };
    // Writes every piece in order; returns the status of the first failure, or of the close.
    // What reached the host before the close is kept in `reached` (a text file is written
    // under its work name).
    std::string reached;
    const auto reach = [&](const char* name) { reached = ReadFile(temp_ / "D" / name); };
    const std::function<Status(const char*)> writers[] = {
        [&](const char* path) {
            platform::TextWriter file;
            Status status = file.Open(fs_, path);
            for (std::size_t n = 0; status.ok() && n < kPieces; ++n) {
                status = file.Write(bytes.substr(n * kPiece, kPiece));
            }
            reach("CUT.$$$");
            Status closed = file.Close();
            return status.ok() ? closed : status;
        },
        [&](const char* path) {
            platform::RecordFile file;
            Status status = file.Open(fs_, path, kPiece, Sharing::Exclusive);
            for (std::size_t n = 0; status.ok() && n < kPieces; ++n) {
                status = file.Write(static_cast<std::uint32_t>(n + 1), piece(n));
            }
            reach("CUT.DAT");
            Status closed = file.Close();
            return status.ok() ? closed : status;
        },
        [&](const char* path) {
            platform::StreamFile file;
            Status status =
                file.Open(fs_, path, platform::OpenMode::ReadWriteTruncate, Sharing::Exclusive);
            for (std::size_t n = 0; status.ok() && n < kPieces; ++n) status = file.Write(piece(n));
            reach("CUT.DAT");
            Status closed = file.Close();
            return status.ok() ? closed : status;
        },
    };
    testing_support::FaultyDrive& d = testing_support::MapFaultyDrive(fs_, 'D', temp_ / "D");
    for (std::size_t kind = 0; kind < std::size(writers); ++kind) {
        SCOPED_TRACE("writer " + std::to_string(kind));
        d.Heal();
        ASSERT_TRUE(writers[kind]("D:\\WHOLE.DAT").ok());
        EXPECT_EQ(ReadFile(temp_ / "D" / "WHOLE.DAT"), bytes);

        d.Fail(DriveOperation::Write, 61, -1, kind == 0 ? "CUT.$$$" : "CUT.DAT", 1);
        EXPECT_EQ(writers[kind]("D:\\CUT.DAT").code(), 61);
        EXPECT_EQ(reached, bytes.substr(0, 64 * 1024));
    }
}

// A file written anew never writes through the file at its name or at its work name, not even
// a hard link to a file outside every drive; given up, it leaves the old file as it was.
TEST_F(FilesTest, FilesWrittenAnewNeverWriteThroughAnExistingName) {
    const std::filesystem::path outside = temp_ / "outside.txt";
    const std::function<Status(bool)> writers[] = {
        [&](bool close) {
            platform::TextWriter file;
            Status status = file.Open(fs_, "C:\\OUT.TXT");
            if (status.ok()) status = file.WriteLine("new");
            return status.ok() && close ? file.Close() : status;
        },
        [&](bool close) {
            platform::RecordFile file;
            Status status = file.Create(fs_, "C:\\OUT.TXT", 5, Sharing::DenyWrite);
            const std::uint8_t record[] = {'n', 'e', 'w', '\r', '\n'};
            if (status.ok()) status = file.Write(1, record);
            return status.ok() && close ? file.Close() : status;
        },
    };
    for (std::size_t kind = 0; kind < std::size(writers); ++kind) {
        for (const char* planted : {"OUT.TXT", "OUT.$$$"}) {
            for (bool close : {true, false}) {
                SCOPED_TRACE(testing::Message() << "writer " << kind << ", a link at " << planted
                                                << (close ? ", closed" : ", given up"));
                std::filesystem::remove(c_ / "OUT.TXT");
                std::filesystem::remove(c_ / "OUT.$$$");
                WriteFile(outside, "outside");
                WriteFile(c_ / "OUT.TXT", "old");
                std::filesystem::remove(c_ / planted);
                std::filesystem::create_hard_link(outside, c_ / planted);

                ASSERT_TRUE(writers[kind](close).ok());
                EXPECT_EQ(ReadFile(outside), "outside");
                const bool old_is_link = std::string(planted) == "OUT.TXT";
                EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), close         ? "new\r\n"
                                                    : old_is_link ? "outside"
                                                                  : "old");
                EXPECT_FALSE(std::filesystem::exists(c_ / "OUT.$$$"));
            }
        }
    }
    // The drive's part: a new file is never opened over an existing one.
    std::unique_ptr<platform::FileHandle> handle;
    EXPECT_EQ(
        fs_.Open("C:\\OUT.TXT", platform::OpenMode::CreateNew, Sharing::DenyNone, handle).code(),
        platform::FileAlreadyExists);
}

// What an interrupted run or another program left at the work name: a file in any case goes,
// and the file is created anew; a directory stays, and the replacement fails, the old file kept.
TEST_F(FilesTest, AWorkNameLeftTakenIsClearedOrRefused) {
    struct Case {
        const char* left;
        bool directory;
        int code;
    };
    const Case cases[] = {
        {"OUT.$$$", false, 0},
        {"out.$$$", false, 0},
        {"OUT.$$$", true, platform::PathFileAccessError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << (c.directory ? " (a directory)" : ""));
        std::filesystem::remove_all(c_ / c.left);
        WriteFile(c_ / "OUT.TXT", "old");
        if (c.directory) {
            std::filesystem::create_directory(c_ / c.left);
        } else {
            WriteFile(c_ / c.left, "left over");
        }
        platform::TextWriter writer;
        Status status = writer.Open(fs_, "C:\\OUT.TXT");
        EXPECT_EQ(status.code(), c.code);
        if (status.ok()) {
            ASSERT_TRUE(writer.WriteLine("new").ok());
            ASSERT_TRUE(writer.Close().ok());
        }
        EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), c.code == 0 ? "new\r\n" : "old");
        EXPECT_EQ(std::filesystem::exists(c_ / c.left), c.directory);
        std::filesystem::remove_all(c_ / c.left);
    }
}

// A host may take even a truncation to the length a file has for the start of a rewrite (ext4
// then writes the whole file out when it is closed): the record file does not ask for one.
TEST_F(FilesTest, TruncatingToTheLengthTheFileHasLeavesTheHostFileAlone) {
    using testing_support::DriveOperation;
    testing_support::FaultyDrive& d = testing_support::MapFaultyDrive(fs_, 'D', temp_ / "D");
    d.Fail(DriveOperation::Truncate, 61, -1);
    platform::RecordFile file;
    ASSERT_TRUE(file.Open(fs_, "D:\\FAREA.DAT", 4, Sharing::Exclusive).ok());
    EXPECT_TRUE(file.TruncateRecords(0).ok());
    const std::vector<std::uint8_t> record = {1, 2, 3, 4};
    ASSERT_TRUE(file.Write(1, record).ok());
    ASSERT_TRUE(file.Write(2, record).ok());
    EXPECT_TRUE(file.TruncateRecords(2).ok());  // what is buffered counts
    EXPECT_EQ(d.Failures(), 0);
    EXPECT_EQ(file.TruncateRecords(1).code(), 61);
    EXPECT_EQ(d.Failures(), 1);
}

// A file's contents are known from the bytes that passed through it: nothing is read again
// of a file read to its end or written from its start in order (reads fail while Contents
// runs, and it still succeeds); what did not pass, or changed after it passed, is read.
TEST_F(FilesTest, ContentsFollowTheBytesThatPass) {
    using platform::FileContents;
    using platform::OpenMode;
    constexpr std::uint32_t kRecord = 1280;
    constexpr std::uint32_t kRecords = 300;  // several read windows and write runs
    std::string old_bytes;
    for (std::uint32_t i = 0; i < kRecords * kRecord + 7; ++i) {  // an incomplete last record
        old_bytes.push_back(static_cast<char>(i * 13));
    }
    std::vector<std::uint8_t> record(kRecord, 0x5A);
    const char* path = "D:\\F.DAT";
    using Steps = std::function<Status(const std::function<void()>&, FileContents&)>;
    const auto records = [&](const std::function<Status(platform::RecordFile&)>& steps) -> Steps {
        return [&, steps](const std::function<void()>& before_contents, FileContents& contents) {
            platform::RecordFile file;
            Status status = file.Open(fs_, path, kRecord, Sharing::Exclusive);
            if (status.ok()) status = steps(file);
            before_contents();
            return status.ok() ? file.Contents(contents) : status;
        };
    };
    const auto stream = [&](OpenMode mode,
                            const std::function<Status(platform::StreamFile&)>& steps) -> Steps {
        return
            [&, mode, steps](const std::function<void()>& before_contents, FileContents& contents) {
                platform::StreamFile file;
                Status status = file.Open(fs_, path, mode, Sharing::DenyNone);
                if (status.ok()) status = steps(file);
                before_contents();
                return status.ok() ? file.Contents(contents) : status;
            };
    };
    const auto read_records = [&](platform::RecordFile& file) {
        Status status;
        for (std::uint32_t n = 1; status.ok() && n <= kRecords; ++n) status = file.Read(n, record);
        return status;
    };
    const auto write_records = [&](platform::RecordFile& file, std::uint32_t from) {
        Status status = file.TruncateRecords(0);
        for (std::uint32_t n = from; status.ok() && n <= kRecords + 10; ++n) {
            status = file.Write(n, record);
        }
        return status;
    };
    const auto read_blocks = [&](platform::StreamFile& file, std::size_t block,
                                 std::size_t blocks) {
        std::vector<std::uint8_t> bytes(block);
        Status status;
        for (std::size_t n = 0; status.ok() && n < blocks; ++n) status = file.Read(bytes);
        return status;
    };
    struct Case {
        const char* what;
        bool reads_again;
        Steps steps;
    };
    const Case cases[] = {
        {"records read in order", false, records(read_records)},
        {"records written in order", false,
         records([&](platform::RecordFile& file) { return write_records(file, 1); })},
        {"records written out of order", true, records([&](platform::RecordFile& file) {
             Status status = write_records(file, 2);
             return status.ok() ? file.Write(1, record) : status;
         })},
        {"a record changed after it was read", true, records([&](platform::RecordFile& file) {
             Status status = read_records(file);
             return status.ok() ? file.Write(kRecords / 2, record) : status;
         })},
        {"a stream read to its end", false,
         stream(OpenMode::ReadExisting,
                [&](platform::StreamFile& file) { return read_blocks(file, 1000, 400); })},
        {"a stream read in whole records in large blocks: its incomplete last one is read", true,
         stream(OpenMode::ReadExisting,
                [&](platform::StreamFile& file) {
                    return read_blocks(file, 100 * kRecord, kRecords / 100);
                })},
        {"a stream written in order", false,
         stream(OpenMode::ReadWriteTruncate,
                [&](platform::StreamFile& file) {
                    Status status;
                    for (std::size_t n = 0; status.ok() && n < 1000; ++n) {
                        status = file.Write(std::span(record).first(n % 300));
                    }
                    return status;
                })},
    };
    testing_support::FaultyDrive& d = testing_support::MapFaultyDrive(fs_, 'D', temp_ / "D");
    const auto host_contents = [&] {
        const std::string bytes = ReadFile(temp_ / "D" / "F.DAT");
        return FileContents{
            bytes.size(),
            platform::Crc32(
                0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(temp_ / "D" / "F.DAT", old_bytes);
        FileContents contents;
        const Status without_reads =
            c.steps([&] { d.Fail(testing_support::DriveOperation::Read, 57, -1); }, contents);
        d.Heal();
        EXPECT_EQ(without_reads.code(), c.reads_again ? 57 : 0);
        if (without_reads.ok()) {
            EXPECT_EQ(contents, host_contents());
        }

        WriteFile(temp_ / "D" / "F.DAT", old_bytes);
        ASSERT_TRUE(c.steps([] {}, contents).ok());
        EXPECT_EQ(contents, host_contents());
    }
}

// Records copied in blocks are the bytes that reading and writing each record leaves, the
// records beyond the end of the source included (as zeros), with records written one by one
// before, between and after the blocks; a block whose read fails is copied whole by its retry;
// and both files' contents are known without reading them again.
TEST_F(FilesTest, RecordsCopiedInBlocksAreThoseCopiedOneByOne) {
    using platform::FileContents;
    using platform::RecordFile;
    constexpr std::uint32_t kRecord = 1280;
    constexpr std::uint32_t kRecords = 2000;  // blocks larger than a write run, and the last cut
    std::string old_bytes;
    for (std::uint32_t i = 0; i < kRecords * kRecord + 7; ++i) {  // an incomplete last record
        old_bytes.push_back(static_cast<char>(i * 13 + i / 251));
    }
    std::vector<std::uint8_t> record(kRecord, 0x5A);
    testing_support::FaultyDrive& d = testing_support::MapFaultyDrive(fs_, 'D', temp_ / "D");
    WriteFile(temp_ / "D" / "S.DAT", old_bytes);
    // Record numbers of the source and the target of each block: a read of a record ends in
    // the source's incomplete last one and 3 beyond its end.
    struct Block {
        std::uint32_t first, count, number;
    };
    const Block blocks[] = {{1, 1, 2}, {2, 900, 4}, {902, 95, 905}, {997, 1007, 1001}};
    const auto copy = [&](const char* name, bool in_blocks, FileContents& source_contents,
                          FileContents& target_contents) {
        RecordFile source, target;
        ASSERT_TRUE(source.Open(fs_, "D:\\S.DAT", kRecord, Sharing::Exclusive).ok());
        ASSERT_TRUE(target.Open(fs_, std::string("D:\\") + name, kRecord, Sharing::Exclusive).ok());
        ASSERT_TRUE(target.Write(1, record).ok());
        std::vector<std::uint8_t> moved(kRecord);
        for (const Block& block : blocks) {
            if (in_blocks) {
                d.Fail(testing_support::DriveOperation::Read, 57);
                EXPECT_EQ(target.CopyRecords(source, block.first, block.count, block.number).code(),
                          57);
                ASSERT_TRUE(
                    target.CopyRecords(source, block.first, block.count, block.number).ok());
            }
            for (std::uint32_t n = 0; !in_blocks && n < block.count; ++n) {
                ASSERT_TRUE(source.Read(block.first + n, moved).ok());
                ASSERT_TRUE(target.Write(block.number + n, moved).ok());
            }
            ASSERT_TRUE(target.Write(block.number + block.count, record).ok());
        }
        d.Fail(testing_support::DriveOperation::Read, 57, -1);
        ASSERT_TRUE(source.Contents(source_contents).ok());
        ASSERT_TRUE(target.Contents(target_contents).ok());
        d.Heal();
        ASSERT_TRUE(target.Close().ok());
    };
    FileContents one_source, one_target, block_source, block_target;
    copy("ONE.DAT", false, one_source, one_target);
    copy("BLOCKS.DAT", true, block_source, block_target);
    const std::string copied = ReadFile(temp_ / "D" / "BLOCKS.DAT");
    EXPECT_TRUE(copied == ReadFile(temp_ / "D" / "ONE.DAT"));
    EXPECT_EQ(copied.size(), std::size_t{2008} * kRecord);
    const auto crc = [](const std::string& bytes) {
        return platform::Crc32(
            0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    EXPECT_EQ(block_source, (FileContents{old_bytes.size(), crc(old_bytes)}));
    EXPECT_EQ(block_target, (FileContents{copied.size(), crc(copied)}));
    EXPECT_EQ(one_target, block_target);
}

}  // namespace

TEST(FileRightsTest, TheGroupHasTheOwnersRightsOnlyWhereItMayDoAllTheOwnerMay) {
    // An ACL of the host's layout: version 2, then (tag, permissions, id) entries.
    auto acl = [](std::uint16_t group_entry, std::uint16_t mask) {
        std::vector<std::uint8_t> bytes = {2, 0, 0, 0};
        for (auto [tag, permissions] : {std::pair<std::uint16_t, std::uint16_t>{0x01, 6},
                                        {0x04, group_entry},
                                        {0x10, mask},
                                        {0x20, 0}}) {
            for (std::uint16_t value : {tag, permissions}) {
                bytes.push_back(static_cast<std::uint8_t>(value));
                bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            }
            for (int i = 0; i < 4; ++i) bytes.push_back(0xFF);
        }
        return bytes;
    };
    struct Case {
        std::uint32_t mode;
        std::vector<std::uint8_t> acl;
        bool group_has_them;
    };
    const Case cases[] = {
        {0660, {}, true},         {02660, {}, true},       {0664, {}, true},
        {0640, {}, false},        {0460, {}, true},        {0760, {}, false},
        {04660, {}, false},       {0660, acl(6, 6), true}, {0660, acl(4, 6), false},
        {0640, acl(6, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " acl " + std::to_string(c.acl.size()));
        platform::FileRights rights;
        rights.mode = c.mode;
        rights.access_acl = c.acl;
        EXPECT_EQ(platform::GroupHasOwnerRights(rights), c.group_has_them);
    }
}
