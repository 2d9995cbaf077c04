/*
 * Checks the rewriting of CD-ROM file lists into fixed-width lines with wrapped descriptions. One
 * test gives single descriptions to PlaceDescription and looks at the piece for the current line
 * and the text left pending. The others run ConvertListFile over a whole list, from DIR1 to
 * QOR1.017 on a test drive C that can be told to fail, and compare the output byte for byte.
 * Expected lines come from Entry and More, which both pass through Line, so the width is set in
 * one place.
 */
#include "filelists/binary_list.h"

#include <gtest/gtest.h>

#include <string>

#include "support/faulty_drive.h"
#include "support/machine.h"

namespace {

using testing_support::DriveOperation;
using testing_support::ReadFile;
using testing_support::WriteFile;

// A CD list entry up to its description: name 1-12, size 15-21, date 24-31; text from 34.
const std::string CdPrefix = "PKZ204G.EXE    202574  02-01-93  ";
// The same entry in a binary style list: the piece starts at column 35.
const std::string OutPrefix = "PKZ204G.EXE     202574  02-01-93  ";
// A CD continuation line up to its text: "|" in column 32.
const std::string CdBar = std::string(31, ' ') + "| ";

// Pads to 76 characters, so with CR LF a line is 78 bytes. Longer text would be cut without
// notice: a piece of at most 41 characters after the 34 before it makes 75 and still fits.
std::string Line(std::string text) {
    text.resize(76, ' ');
    return text + "\r\n";
}
std::string Entry(const std::string& piece) { return Line(OutPrefix + piece); }
// The 34 blanks stand where an entry has its name, size and date, so wrapped text lines up under
// the description.
std::string More(const std::string& piece) { return Line(std::string(34, ' ') + piece); }
std::string Repeat(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

// 40 characters are the limit for text, but a blank may be the 41st. "blank at 41" therefore gives
// a piece of 41 characters, blank included, while 41 letters in a row are cut hard after 40.
// Pending text ends in one added blank, so that a following line can be joined to it without
// running two words together.
TEST(PlaceDescriptionTest, SplitsAtTheLastBlankWithinPosition41AndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string text, piece, pending;
    } cases[] = {
        {"empty", "", "", ""},
        {"40 characters fit", Repeat(40, 'x'), Repeat(40, 'x'), ""},
        {"blank at 41", Repeat(40, 'a') + " bc", Repeat(40, 'a') + " ", "bc "},
        {"blanks after the split are dropped", Repeat(39, 'a') + "   bc", Repeat(39, 'a') + "  ",
         "bc "},
        {"blank after 41 only", Repeat(41, 'a') + " bc", Repeat(40, 'a'), "a bc "},
        {"early blank keeps the whole tail", "abc " + Repeat(70, 'z'), "abc ",
         Repeat(70, 'z') + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pending;
        EXPECT_EQ(filelists::PlaceDescription(c.text, pending), c.piece);
        EXPECT_EQ(pending, c.pending);
    }
}

class ConvertListFileTest : public testing_support::MachineTest {
  protected:
    // The base class is constructed first, so temp_ and fs_ are ready here. The drive must be
    // mapped before Convert opens anything on C.
    ConvertListFileTest() : disk_(temp_ / "C") {
        drive_ = &testing_support::MapFaultyDrive(fs_, 'C', disk_);
    }

    // Converts a list of `input` bytes; returns the status of the conversion and leaves the
    // status of closing the output in closed_ and the output in output_.
    platform::Status Convert(std::string_view input) {
        WriteFile(disk_ / "DIR1", input);
        platform::TextReader reader;
        platform::TextWriter writer;
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function
        // returning a Status cannot do.
        EXPECT_TRUE(reader.Open(fs_, "C:\\DIR1").ok());
        EXPECT_TRUE(writer.Open(fs_, "C:\\QOR1.017").ok());
        platform::Status status = filelists::ConvertListFile(reader, writer);
        // Closed before the file is read back, and kept apart from the conversion's status so that
        // a test can tell which of the two failed.
        closed_ = writer.Close();
        output_ = ReadFile(disk_ / "QOR1.017");
        return status;
    }

    std::filesystem::path disk_;
    // Points at the drive that MapFaultyDrive returned; the fixture uses it to set and clear
    // faults and does not delete it.
    testing_support::FaultyDrive* drive_;
    std::string output_;
    platform::Status closed_;
};

// A "|" anywhere makes a line a continuation, even inside a description, and its first 33 columns
// are then dropped. Pending text goes through the same split again: 20 b, a blank and 30 c make 51
// characters, whose last blank within 41 is at 21, so the c's move to a third line. In the short
// line "123456" fills only six of the size's seven columns, so it starts at column 16 of the
// output, not 17.
TEST_F(ConvertListFileTest, WritesFixedWidthLinesAndWrapsWithoutLosingText) {
    // The blank put after these is character 36, so " bcdef" brings the text to 41, one over the
    // limit, and the split falls at 36.
    const std::string a35 = Repeat(35, 'a');
    struct Case {
        const char* what;
        std::string input, output;
    } cases[] = {
        {"no lines", "", ""},
        {"empty lines only", "\r\n\r\n\r\n", ""},
        {"Ctrl-Z after the last line end", CdPrefix + "Zip\r\n\x1a", Entry("Zip")},
        {"Ctrl-Z ends the list", CdPrefix + "One\r\n\x1a" + CdPrefix + "Two\r\n", Entry("One")},
        {"40 characters fill one line", CdPrefix + Repeat(40, 'd') + "\r\n",
         Entry(Repeat(40, 'd'))},
        {"trailing blanks and NULs are not description",
         CdPrefix + Repeat(40, 'd') + std::string(" \0 \0", 4) + "\r\n", Entry(Repeat(40, 'd'))},
        {"41 characters split at the last blank", CdPrefix + a35 + " bcdef\r\n",
         Entry(a35 + " ") + More("bcdef")},
        {"41 characters without a blank", CdPrefix + Repeat(41, 'x') + "\r\n",
         Entry(Repeat(40, 'x')) + More("x")},
        {"56 characters, blank at 36", CdPrefix + a35 + " " + Repeat(20, 'b') + "\r\n",
         Entry(a35 + " ") + More(Repeat(20, 'b'))},
        {"45 characters without a blank keep their tail", CdPrefix + Repeat(45, 'c') + "\r\n",
         Entry(Repeat(40, 'c')) + More("ccccc")},
        {"an early split keeps the whole tail",
         CdPrefix + Repeat(9, 'd') + " " + Repeat(50, 'e') + "\r\n",
         Entry(Repeat(9, 'd') + " ") + More(Repeat(40, 'e')) + More(Repeat(10, 'e'))},
        {"nothing beyond column 93 is read", CdPrefix + Repeat(60, 'f') + "IGNORED\r\n",
         Entry(Repeat(40, 'f')) + More(Repeat(20, 'f'))},
        {"a short | line after a short description",
         CdPrefix + "Short text\r\n" + CdBar + "more text\r\n",
         Entry("Short text") + More("more text")},
        {"pending text joins the next | line, across an empty line",
         CdPrefix + a35 + " tail1\r\n\r\n" + CdBar + "next part\r\n",
         Entry(a35 + " ") + More("tail1 next part")},
        {"joined text wraps again",
         CdPrefix + a35 + " " + Repeat(20, 'b') + "\r\n" + CdBar + Repeat(30, 'c') + "\r\n",
         Entry(a35 + " ") + More(Repeat(20, 'b') + " ") + More(Repeat(30, 'c'))},
        {"pending text is written before the next entry",
         CdPrefix + Repeat(45, 'c') + "\r\n" + CdPrefix + "Next\r\n",
         Entry(Repeat(40, 'c')) + More("ccccc") + Entry("Next")},
        {"| in column 1 still reads its text from column 34",
         "|" + Repeat(32, ' ') + "text here\r\n", More("text here")},
        {"| inside a description makes a continuation line", CdPrefix + "see | here\r\n",
         More("see | here")},
        {"a | line without text", CdBar + "\r\n", More("")},
        {"a line of blanks is an entry", Repeat(40, ' ') + "\r\n", Line("")},
        {"shorter than 34 characters: no description", CdPrefix + "\r\n", Entry("")},
        {"shorter than 13 characters: the whole line", "SHORT.TXT\r\n", Line("SHORT.TXT")},
        {"fields of a short line close up", "ABCDEFGH.ZIP  123456\r\n",
         Line("ABCDEFGH.ZIP   123456    ")},
        {"a last line without a line end", CdPrefix + "Last", Entry("Last")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Convert(c.input).ok());
        ASSERT_TRUE(closed_.ok());
        EXPECT_EQ(output_, c.output);
        // Holds for empty output too, as 0 is a multiple of 78.
        EXPECT_EQ(output_.size() % 78, 0u);
    }
}

TEST_F(ConvertListFileTest, ReturnsTheFailureOfReadingOrWriting) {
    drive_->Fail(DriveOperation::Read, platform::DeviceIoError, -1, "DIR1");
    EXPECT_EQ(Convert(CdPrefix + "Zip\r\n").code(), platform::DeviceIoError);
    // Without this the read fault would still stand and end the second conversion before it wrote
    // enough to fail.
    drive_->Heal();

    // Enough lines that the output is written out before the list ends.
    std::string list;
    // 5000 entries make 390,000 bytes of output. The write error has to come up inside
    // ConvertListFile, because Convert returns that status and not the one from Close.
    for (int i = 0; i < 5000; ++i) list += CdPrefix + "A file of the list\r\n";
    // The fault is set on QOR1.$$$ although Convert opens QOR1.017: the test relies on the writer
    // putting its bytes under that name first.
    drive_->Fail(DriveOperation::Write, platform::DiskFull, -1, "QOR1.$$$");
    EXPECT_EQ(Convert(list).code(), platform::DiskFull);
}

}  // namespace
