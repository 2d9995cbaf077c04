// The installer on CD images as users make them: a disk from the sample generator written as
// raw sectors with a cue sheet, installed through the real program in tmux, and the notices of
// a cue sheet whose .bin is missing and of a missing image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/image_drive.h"
#include "support/iso_builder.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::TempDir;
using testing_support::WriteHostFile;

void RunCommand(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

TEST(CdImageEndToEndTest, OneDiskFromARawImageAndItsCueSheet) {
    TempDir temp;
    const fs::path c = temp.path() / "c", cd = temp.path() / "cd", mwork = c / "BBS" / "MWORK";
    RunCommand(std::string(ZAPOK_SAMPLE) + " bbs '" + c.string() +
               "' --areas 2 --conferences 1 --users 2");
    RunCommand(std::string(ZAPOK_SAMPLE) + " cd '" + cd.string() +
               "' --volume 15 --areas 2 --files 3");
    const fs::path iso = temp.path() / "disc.iso";
    RunCommand("genisoimage -quiet -R -o '" + iso.string() + "' '" + cd.string() + "'");
    WriteHostFile(
        temp.path() / "images" / "Night Owl 15.BIN",
        testing_support::RawSectors(ReadHostFile(iso), testing_support::RawMode::Mode2Form1));
    const fs::path cue = temp.path() / "images" / "Night Owl 15.cue";
    WriteHostFile(cue,
                  "FILE \"Night Owl 15.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                  "    INDEX 01 00:00:00\r\n");
    const std::string farea = ReadHostFile(mwork / "FAREA.DAT");

    testing_support::TmuxTerminal terminal("cd '" + c.string() + "/START' && " + ZAPOK_BINARY +
                                               " --drive C='" + c.string() +
                                               "' --cdrom 'E=" + cue.string() + "'",
                                           "tmux-256color");
    const std::pair<const char*, const char*> answers[] = {
        {"Enter Drive letter of CD-ROM to install:", "E"},
        {"Enter the Drive Letter to create this directory on:", "C"},
        {"Enter Default File Area Minimum Security Level to use:", "10"},
        {"Enter Default Upload File Area Path to use :", "C:\\UPLOAD"},
        {"Make This Directory (Y/n):", "y"},
        {"Enter Directory for Index Files :", "C:\\IDX"},
        {"Make This Directory (Y/n):", "y"},
        {"Select 1 to 3", "3"},
        {"Create File Area Index Files Now (Y/n):", "y"},
        {"Add another Night Owl CDROM Disk Now (Y/n)", "n"},
    };
    for (const auto& [prompt, answer] : answers) {
        ASSERT_TRUE(terminal.WaitForText(prompt)) << prompt << "\n" << terminal.Screen();
        terminal.SendText(answer);
        terminal.SendKeys({"Enter"});
    }
    ASSERT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();

    // Two new areas behind the two old ones, their lists converted and their index files made
    // from the image's directories.
    EXPECT_EQ(ReadHostFile(mwork / "FAREA.DAT").size(), farea.size() * 2);
    for (const char* list : {"NOPV15/QOR1.V15", "NOPV15/QOR2.V15"}) {
        EXPECT_GT(ReadHostFile(c / list).size(), 0u) << list;
    }
    for (const char* area : {"001A", "002A"}) {
        EXPECT_EQ(ReadHostFile(c / "IDX" / (std::string(area) + ".V15")).size(),
                  15 * std::size_t(std::distance(fs::directory_iterator(cd / area),
                                                 fs::directory_iterator())))
            << area;
    }
}

TEST(CdImageEndToEndTest, WhatIsMissingIsNamedAtTheStart) {
    TempDir temp;
    const fs::path cue = temp.path() / "disc.cue", iso = temp.path() / "vol17.iso";
    WriteHostFile(cue, "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    auto result = testing_support::RunProgramCapturing(
        {ZAPOK_BINARY, "--cdrom", "E=" + cue.string(), "--cdrom", "F=" + iso.string()});
    EXPECT_EQ(result.err, "zapok: drive E is not ready: " + cue.string() +
                              ": disc.bin (named by the cue sheet): No such file or directory\n"
                              "zapok: drive F is not ready: " +
                              iso.string() +
                              ": cannot open the CD image: No such file or directory\n"
                              "zapok: standard input is not a terminal\n");
    auto help = testing_support::RunProgramCapturing({ZAPOK_BINARY, "--help"});
    EXPECT_NE(help.out.find("a cue sheet (.cue)"), std::string::npos) << help.out;
}

}  // namespace
