// The sample generator: runs build/zapok_sample and checks the trees it writes against the
// formats the installer reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdrom/identify.h"
#include "runtime/state.h"
#include "screen/primitives.h"
#include "support/host.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Generate;
using testing_support::ReadFile;

// The lines of a text file whose every line ends in CR LF; a failure when one does not.
std::vector<std::string> CrLfLines(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            // The failure is non-fatal, so the caller still gets the complete lines read so far.
            // The loop has to stop here because there is no line end left to advance past.
            ADD_FAILURE() << path << ": last line without CR LF";
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        // The search above stops at the first CR LF pair, so what this catches is a lone CR or a
        // lone LF inside the line.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << path << ": " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// An empty string is refused explicitly, since the search alone would find no wrong character in
// it and accept it.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads a 16-bit word, low byte first: the bytes 34 12 (hex) give 0x1234. The casts keep bytes of
// 0x80 and up from being sign-extended into the upper bits. The caller must make sure that offset
// + 1 lies within the string.
unsigned Word(const std::string& bytes, std::size_t offset) {
    return static_cast<unsigned char>(bytes[offset]) | static_cast<unsigned char>(bytes[offset + 1])
                                                           << 8;
}

// A text field: the text, a NUL, blanks up to the width.
std::string Field(const std::string& text, std::size_t width) {
    // The NUL counts towards the width, so Field("", 14) is one NUL and 13 blanks. A text of
    // `width` characters or more would be cut and lose its NUL.
    std::string field = text + '\0';
    field.resize(width, ' ');
    return field;
}

// Google Test builds a new fixture object for each test, so no test sees the trees another one
// wrote.
class SampleTest : public ::testing::Test {
  protected:
    testing_support::TempFolder temp_;
};

TEST_F(SampleTest, CdHasTheAreaListTheFileListsAndTheFiles) {
    const fs::path cd = temp_ / "cd";
    Generate("cd", cd, "--volume 13 --areas 4 --files 9 --seed 5");

    const std::vector<std::string> area_list = CrLfLines(cd / "NIGHT" / "TEXT" / "DIR0");
    // One header line and four area lines. This is an ASSERT because the lines below index into
    // the vector.
    ASSERT_EQ(area_list.size(), 5u);
    const std::size_t found = area_list[0].find("Night Owl's");
    ASSERT_NE(found, std::string::npos);
    // "Night Owl's" is 11 characters long and a blank follows it, so the volume tag starts 12
    // after the match.
    EXPECT_EQ(area_list[0].substr(found + 12, 3), "V13");
    EXPECT_NE(area_list[1].substr(0, 30).find_first_not_of(' '), std::string::npos);

    int continuation_lines = 0;
    for (int area = 1; area <= 4; ++area) {
        SCOPED_TRACE("area " + std::to_string(area));
        char dir_name[8];
        std::snprintf(dir_name, sizeof dir_name, "%03dA", area);
        // Both maps go from file name to size, so the comparison at the end does not depend on the
        // order in which the directory is read.
        std::map<std::string, std::uintmax_t> files_on_disk;
        for (const auto& entry : fs::directory_iterator(cd / dir_name)) {
            files_on_disk[entry.path().filename().string()] = entry.file_size();
        }

        std::map<std::string, std::uintmax_t> listed;
        for (const std::string& line :
             CrLfLines(cd / "NIGHT" / "TEXT" / ("DIR" + std::to_string(area)))) {
            SCOPED_TRACE(line);
            ASSERT_GE(line.size(), 35u);
            // 33 columns come before the description, and the generator wraps descriptions at 60
            // characters at most: 33 + 60 = 93.
            EXPECT_LE(line.size(), 93u);
            EXPECT_NE(line[33], ' ');  // the description begins in column 34
            // A bar anywhere marks a continuation line. This works because none of the generator's
            // names or description phrases contains one.
            if (line.find('|') != std::string::npos) {
                EXPECT_EQ(line.substr(0, 33), std::string(31, ' ') + "| ");
                ++continuation_lines;
                continue;
            }
            const std::string name = line.substr(0, line.find(' '));
            EXPECT_LE(name.size(), 12u);
            // The name field is 12 columns wide and two blanks separate it from the size, so
            // blanks must fill everything from the end of the name up to index 14.
            EXPECT_EQ(line.substr(name.size(), 14 - name.size()),
                      std::string(14 - name.size(), ' '));
            const std::string size = line.substr(14, 7);
            EXPECT_TRUE(AllDigits(size.substr(size.find_first_not_of(' ')))) << size;
            EXPECT_EQ(line.substr(21, 2), "  ");
            const std::string date = line.substr(23, 8);
            EXPECT_TRUE(AllDigits(date.substr(0, 2)) && date[2] == '-' &&
                        AllDigits(date.substr(3, 2)) && date[5] == '-' &&
                        AllDigits(date.substr(6, 2)))
                << date;
            EXPECT_EQ(line.substr(31, 2), "  ");
            // stoul skips the blanks that right-align the size. A name listed twice would take up
            // one map entry, so the count of 9 below also shows that the names differ.
            listed[name] = std::stoul(size);
        }
        EXPECT_EQ(listed.size(), 9u);
        EXPECT_EQ(listed, files_on_disk);
    }
    // Counted over all four lists, this makes sure that the continuation branch above was really
    // exercised.
    EXPECT_GT(continuation_lines, 0);
    EXPECT_FALSE(fs::exists(cd / "NIGHT" / "TEXT" / "DIR5"));
    EXPECT_FALSE(fs::exists(cd / "005A"));
}

TEST_F(SampleTest, LinesOptionSpreadsTheTotalOverTheListsAndNoFilesLeavesDirectoriesEmpty) {
    const fs::path cd = temp_ / "cd";
    // 7 areas, 1000 lines: six lists of 143 and one of 142.
    Generate("cd", cd, "--areas 7 --lines 1000 --no-files --files 3");
    std::size_t total = 0;
    for (int area = 1; area <= 7; ++area) {
        SCOPED_TRACE("area " + std::to_string(area));
        const std::vector<std::string> lines =
            CrLfLines(cd / "NIGHT" / "TEXT" / ("DIR" + std::to_string(area)));
        // 1000 / 7 is 142 with 6 left over, so areas 1 to 6 get one line more. The --files 3 given
        // above has no effect on the lists, because --lines takes precedence.
        EXPECT_EQ(lines.size(), area <= 6 ? 143u : 142u);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().find('|'), std::string::npos);  // a list begins with an entry
        total += lines.size();
        char dir_name[8];
        std::snprintf(dir_name, sizeof dir_name, "%03dA", area);
        EXPECT_TRUE(fs::is_directory(cd / dir_name));
        EXPECT_TRUE(fs::is_empty(cd / dir_name));
    }
    EXPECT_EQ(total, 1000u);
}

TEST_F(SampleTest, SameOptionsGiveTheSameBytes) {
    Generate("cd", temp_ / "a", "--areas 2 --files 30 --seed 9");
    Generate("cd", temp_ / "b", "--areas 2 --files 30 --seed 9");
    Generate("cd", temp_ / "c", "--areas 2 --files 30 --seed 10");
    for (const char* list : {"DIR0", "DIR1", "DIR2"}) {
        EXPECT_EQ(ReadFile(temp_ / "a" / "NIGHT" / "TEXT" / list),
                  ReadFile(temp_ / "b" / "NIGHT" / "TEXT" / list))
            << list;
    }
    // DIR1 is compared because DIR0 holds nothing drawn at random: it would be the same for seeds
    // 9 and 10.
    EXPECT_NE(ReadFile(temp_ / "a" / "NIGHT" / "TEXT" / "DIR1"),
              ReadFile(temp_ / "c" / "NIGHT" / "TEXT" / "DIR1"));
}

TEST_F(SampleTest, BbsFilesHaveTheirRecordLengths) {
    const fs::path bbs = temp_ / "bbs";
    Generate("bbs", bbs, "--areas 4 --conferences 3 --users 5 --drive D");
    EXPECT_EQ(ReadFile(bbs / "START" / "ZAPOK.CFG"), "D:\\BBS\r\n");
    const fs::path mwork = bbs / "BBS" / "MWORK";
    EXPECT_EQ(fs::file_size(mwork / "MCONF.DAT"), 3u * 256);
    EXPECT_EQ(fs::file_size(mwork / "USERS.DAT"), 5u * 256);

    const std::string farea = ReadFile(mwork / "FAREA.DAT");
    ASSERT_EQ(farea.size(), 4u * 1280);
    // The second record is checked rather than the first, so a wrong record length or an area
    // number that does not advance would show.
    const std::string second = farea.substr(1280, 1280);
    EXPECT_EQ(Word(second, 2), 1u);  // WordA
    EXPECT_EQ(second.substr(6, 41), Field("Local Files 2", 41));
    EXPECT_EQ(second.substr(47, 81), Field("D:\\BBS\\FILES\\AREA2", 81));
    EXPECT_EQ(second.substr(375, 81), Field("D:\\BBS\\INDEX\\AREA2.IDX", 81));
    // The last field ends the record exactly: 1266 + 14 = 1280.
    EXPECT_EQ(second.substr(1266, 14), Field("", 14));

    // Each user: 10 bytes per conference, then one word per area holding its number.
    const std::string supplement = ReadFile(mwork / "USERS.SUP");
    constexpr std::size_t Length = 10 * 3 + 2 * 4;
    ASSERT_EQ(supplement.size(), 5 * Length);
    for (std::size_t area = 1; area <= 4; ++area) {
        // This looks at the fifth and last user. Its record starts at 4 * 38 = 152 and its area
        // words at 182, so area 4 is at 188, the last two bytes of the 190.
        EXPECT_EQ(Word(supplement, 4 * Length + 30 + 2 * (area - 1)), area);
    }
}

TEST_F(SampleTest, EmptyBbsAndRefusedOptions) {
    const fs::path bbs = temp_ / "bbs";
    Generate("bbs", bbs, "--areas 0 --conferences 0 --users 0");
    // With no records the files must still be created, since file_size throws for a missing one.
    for (const char* file : {"FAREA.DAT", "MCONF.DAT", "USERS.DAT", "USERS.SUP"}) {
        EXPECT_EQ(fs::file_size(bbs / "BBS" / "MWORK" / file), 0u) << file;
    }
    const std::string dir = (temp_ / "x").string();
    // In order: a number above the range, a missing value, an unknown option, a number below the
    // range, text in place of a number, a drive letter before C, and an unknown kind of tree.
    const std::vector<std::vector<std::string>> refused = {{"cd", dir, "--areas", "1000"},
                                                           {"cd", dir, "--files"},
                                                           {"cd", dir, "--speed", "3"},
                                                           {"cd", dir, "--lines", "-1"},
                                                           {"cd", dir, "--volume", "x"},
                                                           {"bbs", dir, "--drive", "A"},
                                                           {"floppy", dir}};
    // Each case is copied because the program is inserted in front of its arguments below. The
    // trace is built before that, while arguments[0] is still the kind.
    for (std::vector<std::string> arguments : refused) {
        SCOPED_TRACE(arguments[0] + " " + arguments.back());
        arguments.insert(arguments.begin(), ZAPOK_SAMPLE);
        // Status 2 stands for refused arguments; the generator exits with 1 when it cannot write
        // its files.
        EXPECT_EQ(testing_support::RunProgramCapturing(arguments).status, 2);
    }
}

class SampleOnTheMachineTest : public testing_support::MachineTest {};

// Here the program's own CD identification reads the generated tree, so the generator and the
// reader are checked against each other. The expected tag and area count come from the options
// --volume 15 and --areas 7.
TEST_F(SampleOnTheMachineTest, SampleCdIsIdentified) {
    MapHardDisk('C');
    const fs::path cd = MapCdRom('E');
    Generate("cd", cd, "--volume 15 --areas 7 --files 2");
    screen::DrawTitleFrame();
    // The letter typed must be that of the CD-ROM drive mapped above.
    keys_.Type("E\r");
    cdrom::IdentifyCdDisk();
    EXPECT_EQ(runtime::StatusCode, 0);
    EXPECT_EQ(runtime::VolumeTag, "V15");
    EXPECT_EQ(runtime::CdAreaCount, 7);
}

}  // namespace
