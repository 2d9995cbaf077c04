/*
 * Checks new area records byte for byte, and the codec and record count that go with them.
 * MakeNewAreaRecord takes a position and a title line, draws paths, tag and security level from
 * the runtime globals, and leaves its result in the shared AreaRecordBuffer. The fixture therefore
 * resets both before each of its tests, and the tests set globals before calling. Expected bytes
 * are assembled here by hand, so that a layout error cannot hide behind the codec. The codec tests
 * use local arrays and need no runtime state.
 */
#include "bbsdata/file_area.h"

#include <gtest/gtest.h>

#include <string>

#include "bbsformat/paths.h"
#include "runtime/state.h"

namespace {

using bbsdata::AreaRecordBuffer;
using bbsformat::FileAreaRecordLength;

// A text field as the BBS stores it, built independently of the codec: the text, a NUL,
// blanks up to the width; cut at the width without a NUL.
std::string Text(std::size_t width, std::string text) {
    // A text exactly as long as its field takes this path too: 81 characters in 81 bytes leave no
    // room for the NUL.
    if (text.size() >= width) return text.substr(0, width);
    text.push_back('\0');
    // The NUL is already counted in size(), and the check above keeps size() at or below the
    // width, so the subtraction cannot wrap.
    text.append(width - text.size(), ' ');
    return text;
}

std::string Word(int value) {
    // The unsigned cast gives negative values their two's complement bits: -1 becomes FF FF, and
    // 256 becomes 00 01, low byte first.
    const auto word = static_cast<std::uint16_t>(value);
    // The braces make a string of two characters; parentheses would select the constructor that
    // takes a count and a character.
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}

std::string BufferBytes() { return std::string(AreaRecordBuffer.begin(), AreaRecordBuffer.end()); }

class MakeNewAreaRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime::ResetInstallerState();
        runtime::MinSecurity = 20;
        // The root ends in its backslash while the other directories do not, so the expected paths
        // show where a separator has to be added.
        runtime::CdRoot = "E:\\";
        // Lower case on purpose, as is ListDir: the expected records hold both paths in capitals.
        runtime::UploadPath = "c:\\upload";
        runtime::ListDir = "D:\\lists";
        runtime::VolumeTag = "15A";
        runtime::IndexPath = "C:\\IDX";
        // No expected record contains EE, so a byte that MakeNewAreaRecord leaves unwritten shows
        // up in the comparison.
        AreaRecordBuffer.fill(0xEE);
    }

    // The whole record of a new area, field after field.
    static std::string Expected(int security, const std::string& title, const std::string& files,
                                const std::string& upload, const std::string& list,
                                const std::string& upload_list, const std::string& index) {
        // The field order fixes the offsets used below: title at 6, files path 47, upload path
        // 128, list path 209, upload list path 290, two words at 371, index path 375.
        std::string bytes = Word(security) + Word(1) + Word(0) + Text(41, title) + Text(81, files) +
                            Text(81, upload) + Text(81, list) + Text(81, upload_list) + Word(1) +
                            Word(0) + Text(81, index);
        // An unused text field is a NUL followed by 80 blanks, not 81 blanks. These ten fields and
        // the tail of 14 bring the record to 1280 bytes.
        for (int k = 0; k < 10; ++k) bytes += Text(81, "");
        bytes += Text(14, "");
        return bytes;
    }
};

TEST_F(MakeNewAreaRecordTest, EveryByteOfTheRecord) {
    // Position 3 appears padded in the directory name, 003A, but unpadded in the list name, QOR3.
    bbsdata::MakeNewAreaRecord(3, "Windows Utilities  ");
    ASSERT_EQ(BufferBytes().size(), FileAreaRecordLength);
    EXPECT_EQ(BufferBytes(),
              Expected(20, "Windows Utilities", "E:\\003A", "C:\\UPLOAD", "D:\\LISTS\\QOR3.15A",
                       "C:\\UPLOAD\\FILES.LST", "C:\\IDX\\003A.15A"));
    // The index path ends in the area directory, a dot and the volume tag.
    const std::string index = bbsformat::DecodeFileAreaRecord(AreaRecordBuffer).IndexFilePath;
    EXPECT_EQ(index.substr(index.size() - 8, 4), "003A");
}

TEST_F(MakeNewAreaRecordTest, TitleIsTheFirstThirtyCharactersWithoutTrailingBlanks) {
    struct Case {
        std::string line;
        std::string title;
    };
    // The cut at 30 comes before the trimming: "Ends in blanks at thirty" has 24 characters, so
    // six blanks survive the cut and are then removed. Trailing NULs go as well, while inner
    // blanks and letter case stay.
    const Case cases[] = {
        {"", ""},
        {"Games", "Games"},
        {"Games and  Fun      ", "Games and  Fun"},
        {std::string("Sound\0\0 ", 8), "Sound"},
        {"123456789012345678901234567890EXTRA TEXT", "123456789012345678901234567890"},
        {"Twenty-nine characters then  X and more", "Twenty-nine characters then  X"},
        {"Ends in blanks at thirty       rest", "Ends in blanks at thirty"},
        {"mixed Case kept", "mixed Case kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bbsdata::MakeNewAreaRecord(1, c.line);
        EXPECT_EQ(BufferBytes().substr(6, 41), Text(41, c.title));
    }
}

TEST_F(MakeNewAreaRecordTest, AreaDirectoryNames) {
    struct Case {
        int position;
        std::string name;
    };
    const Case cases[] = {{1, "001A"},  {7, "007A"},  {42, "042A"},
                          {60, "060A"}, {61, "061A"}, {999, "999A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(bbsformat::AreaDirName(c.position), c.name);
        bbsdata::MakeNewAreaRecord(c.position, "x");
        const auto record = bbsformat::DecodeFileAreaRecord(AreaRecordBuffer);
        EXPECT_EQ(record.FilesPath, "E:\\" + c.name);
        EXPECT_EQ(record.IndexFilePath, "C:\\IDX\\" + c.name + ".15A");
        EXPECT_EQ(record.ListFilePath, "D:\\LISTS\\QOR" + std::to_string(c.position) + ".15A");
    }
}

TEST_F(MakeNewAreaRecordTest, LongPathsFillTheirFields) {
    // An upload path of 80 characters ends its field with the NUL; one of 81 fills it.
    const std::string dir80 = "C:\\" + std::string(77, 'U');
    const std::string dir81 = "C:\\" + std::string(78, 'U');
    runtime::UploadPath = dir80;
    bbsdata::MakeNewAreaRecord(1, "x");
    EXPECT_EQ(BufferBytes().substr(128, 81), dir80 + '\0');
    // FILES.LST appended makes the list path longer than its field: cut, no NUL.
    EXPECT_EQ(BufferBytes().substr(290, 81), (dir80 + "\\FILES.LST").substr(0, 81));
    EXPECT_EQ(BufferBytes()[371], 1);  // the next field is untouched by the cut

    runtime::UploadPath = dir81;
    bbsdata::MakeNewAreaRecord(1, "x");
    EXPECT_EQ(BufferBytes().substr(128, 81), dir81);
    // Offset 209 begins the list path, D:\LISTS..., so a NUL written after the full upload field
    // would have replaced this D.
    EXPECT_EQ(BufferBytes()[209], 'D');

    runtime::UploadPath = dir81 + "TAIL";
    bbsdata::MakeNewAreaRecord(1, "x");
    EXPECT_EQ(BufferBytes().substr(128, 81), dir81);
}

TEST_F(MakeNewAreaRecordTest, SecurityLevelIsALittleEndianWord) {
    // 255 and 256 tell the two bytes apart, and -1 shows that the sign survives as FF FF.
    for (int security : {0, 255, 256, 32767, -1}) {
        SCOPED_TRACE(security);
        runtime::MinSecurity = static_cast<std::int16_t>(security);
        bbsdata::MakeNewAreaRecord(1, "x");
        EXPECT_EQ(BufferBytes().substr(0, 2), Word(security));
    }
}

// Two fields exchanged alike in both directions would still pass here; the fixed offset 375 in the
// next test ties decoding to the layout.
TEST(FileAreaCodecTest, RoundTrip) {
    bbsformat::FileAreaRecord record;
    record.SecurityLevel = -2;
    record.WordA = 0x1234;
    record.WordB = 7;
    record.Title = "Title";
    record.FilesPath = "E:\\001A";
    record.UploadDir = "";
    record.ListFilePath = std::string(81, 'L');  // full width: no NUL
    record.UploadListPath = "U";
    // The two ends of the signed 16-bit range, so a lost sign or a narrowed value would show.
    record.WordC = -32768;
    record.WordD = 32767;
    record.IndexFilePath = "C:\\IDX\\001A.15A";
    for (int k = 0; k < 10; ++k) record.ReservedText[k] = "R" + std::to_string(k);
    record.ReservedTail = "tail";

    std::array<std::uint8_t, FileAreaRecordLength> bytes;
    bytes.fill(0xEE);
    bbsformat::EncodeFileAreaRecord(record, bytes);
    const auto back = bbsformat::DecodeFileAreaRecord(bytes);
    EXPECT_EQ(back.SecurityLevel, record.SecurityLevel);
    EXPECT_EQ(back.WordA, record.WordA);
    EXPECT_EQ(back.WordB, record.WordB);
    EXPECT_EQ(back.Title, record.Title);
    EXPECT_EQ(back.FilesPath, record.FilesPath);
    EXPECT_EQ(back.UploadDir, record.UploadDir);
    EXPECT_EQ(back.ListFilePath, record.ListFilePath);
    EXPECT_EQ(back.UploadListPath, record.UploadListPath);
    EXPECT_EQ(back.WordC, record.WordC);
    EXPECT_EQ(back.WordD, record.WordD);
    EXPECT_EQ(back.IndexFilePath, record.IndexFilePath);
    EXPECT_EQ(back.ReservedText, record.ReservedText);
    EXPECT_EQ(back.ReservedTail, record.ReservedTail);
    // Every byte was written: the fill pattern is gone.
    for (std::uint8_t byte : bytes) ASSERT_NE(byte, 0xEE);

    // Decoding an existing record and encoding it again gives its bytes back.
    std::array<std::uint8_t, FileAreaRecordLength> again;
    bbsformat::EncodeFileAreaRecord(back, again);
    EXPECT_EQ(again, bytes);
}

TEST(FileAreaCodecTest, DecodedTextEndsAtItsNul) {
    std::array<std::uint8_t, FileAreaRecordLength> bytes;
    bytes.fill(' ');
    const std::string index = "C:\\IDX\\005A.16B";
    // 375 is three words (6), the title (41), four paths of 81 (324) and two more words (4).
    std::copy(index.begin(), index.end(), bytes.begin() + 375);
    bytes[375 + index.size()] = 0;
    bytes[375 + index.size() + 1] = 'Z';  // garbage after the NUL is not part of the text
    EXPECT_EQ(bbsformat::DecodeFileAreaRecord(bytes).IndexFilePath, index);
}

TEST(CountRecordsTest, WholeRecordsOnly) {
    struct Case {
        std::uint32_t length;
        int count;
    };
    // A partial record does not count: 3841 bytes give 3. The result stops at 32767, the largest
    // signed 16-bit number, although 0xFFFFFFFF bytes would hold over three million records.
    const Case cases[] = {{0, 0},
                          {1279, 0},
                          {1280, 1},
                          {1280 * 3 + 1, 3},
                          {1280 * 10 + 1279, 10},
                          {1280u * 32767, 32767},
                          {0xFFFFFFFFu, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(bbsformat::CountRecords(c.length), c.count);
    }
}

}  // namespace
