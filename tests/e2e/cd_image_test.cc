// The installer on CD images as users make them: a disk from the sample generator written as
// raw sectors with a cue sheet, installed through the real program in tmux, and the notices of
// a cue sheet whose .bin is missing and of a missing image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host.h"
#include "support/iso_builder.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

void RunCommand(const std::string& command) {
    ASSERT_TRUE(testing_support::Shell(command)) << command;
}

TEST(CdImageEndToEndTest, OneDiskFromARawImageAndItsCueSheet) {
    TempFolder temp;
    const fs::path c = temp.path() / "c", cd = temp.path() / "cd", mwork = c / "BBS" / "MWORK";
    testing_support::Generate("bbs " + c.string() + " --areas 2 --conferences 1 --users 2");
    testing_support::Generate("cd " + cd.string() + " --volume 15 --areas 2 --files 3");
    const fs::path iso = temp.path() / "disc.iso";
    RunCommand("genisoimage -quiet -R -o '" + iso.string() + "' '" + cd.string() + "'");
    WriteFile(temp.path() / "images" / "Night Owl 15.BIN",
              testing_support::RawSectors(ReadFile(iso), testing_support::RawMode::Mode2Form1));
    const fs::path cue = temp.path() / "images" / "Night Owl 15.cue";
    WriteFile(cue,
              "FILE \"Night Owl 15.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
              "    INDEX 01 00:00:00\r\n");
    const std::string farea = ReadFile(mwork / "FAREA.DAT");

    testing_support::TmuxTerminal terminal(
        testing_support::ZapokCommand(
            c / "START", {"--drive", "C=" + c.string(), "--cdrom", "E=" + cue.string()}),
        "tmux-256color");
    const std::vector<testing_support::Answer> answers = {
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
    ASSERT_TRUE(testing_support::AnswerInTurn(terminal, answers));
    ASSERT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();

    // Two new areas behind the two old ones, their lists converted and their index files made
    // from the image's directories.
    EXPECT_EQ(ReadFile(mwork / "FAREA.DAT").size(), farea.size() * 2);
    for (const char* list : {"NOPV15/QOR1.V15", "NOPV15/QOR2.V15"}) {
        EXPECT_GT(ReadFile(c / list).size(), 0u) << list;
    }
    for (const char* area : {"001A", "002A"}) {
        EXPECT_EQ(ReadFile(c / "IDX" / (std::string(area) + ".V15")).size(),
                  15 * std::size_t(std::distance(fs::directory_iterator(cd / area),
                                                 fs::directory_iterator())))
            << area;
    }
}

TEST(CdImageEndToEndTest, WhatIsMissingIsNamedAtTheStart) {
    TempFolder temp;
    const fs::path cue = temp.path() / "disc.cue", iso = temp.path() / "vol17.iso";
    WriteFile(cue, "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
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
