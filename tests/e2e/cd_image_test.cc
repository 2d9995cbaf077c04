// The installer on CD images as users make them: a disk from the sample generator written as
// raw sectors with a cue sheet and in each container that rips come in, installed through the
// real program in tmux; a damaged sector that ends the disk; and the notices of a cue sheet
// whose .bin is missing, of a missing image and of a cue sheet made on another machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/host.h"
#include "support/iso_builder.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

void RunCommand(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(testing_support::Succeeds(arguments)) << testing_support::CommandLine(arguments);
}

// What makes the image of a disk: from the .iso that genisoimage wrote of the tree, or from
// the tree itself, in the folder "images"; it returns the file to give --cdrom.
using MakeImage =
    std::function<fs::path(const std::string& iso, const fs::path& tree, const fs::path& images)>;

// Installs one disk from a CD tree of the sample generator, written by genisoimage and put
// into its container by `make_image`, through the real program in tmux.
void InstallsOneDisk(const MakeImage& make_image) {
    TempFolder temp;
    const fs::path c = temp.path() / "c", cd = temp.path() / "cd", mwork = c / "BBS" / "MWORK";
    testing_support::Generate("bbs", c, "--areas 2 --conferences 1 --users 2");
    testing_support::Generate("cd", cd, "--volume 15 --areas 2 --files 3");
    const fs::path iso = temp.path() / "disc.iso";
    RunCommand({"genisoimage", "-quiet", "-R", "-o", iso.string(), cd.string()});
    fs::create_directories(temp.path() / "images");
    const fs::path image = make_image(ReadFile(iso), cd, temp.path() / "images");
    const std::string farea = ReadFile(mwork / "FAREA.DAT");

    testing_support::TmuxTerminal terminal(
        testing_support::ZapokCommand(
            c / "START", {"--drive", "C=" + c.string(), "--cdrom", "E=" + image.string()}),
        "tmux-256color");
    std::vector<testing_support::Answer> answers = testing_support::UpToTheInsertionPoint;
    answers.insert(answers.end(), {{"Select 1 to 3", "3"},
                                   {"Create File Area Index Files Now (Y/n):", "y"},
                                   {"Add another Night Owl CDROM Disk Now (Y/n)", "n"}});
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

TEST(CdImageEndToEndTest, OneDiskFromARawImageAndItsCueSheet) {
    InstallsOneDisk([](const std::string& iso, const fs::path&, const fs::path& images) {
        WriteFile(images / "Night Owl 15.BIN",
                  testing_support::RawSectors(iso, testing_support::RawMode::Mode2Form1));
        WriteFile(images / "Night Owl 15.cue",
                  "FILE \"Night Owl 15.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n"
                  "    INDEX 01 00:00:00\r\n");
        return images / "Night Owl 15.cue";
    });
}

// One disk from each container that rips come in, each made here as its writer lays it out.
TEST(CdImageEndToEndTest, OneDiskFromEachContainerOfARip) {
    using testing_support::RawMode;
    using testing_support::RawSectors;
    const std::string audio(75 * 2352, '\0');
    struct Case {
        const char* label;
        MakeImage make;
    } cases[] = {
        {"Nero, disc at once",
         [&](const std::string& iso, const fs::path&, const fs::path& images) {
             const std::string pregap(150 * 2352, '\0');
             WriteFile(images / "vol15.nrg",
                       testing_support::NeroImage(
                           {{audio, 7, 2352, 0},
                            {RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode1) +
                                 RawSectors(iso, RawMode::Mode1),
                             5, 2352, 150}},
                           2, true));
             return images / "vol15.nrg";
         }},
        {"Nero, track at once",
         [&](const std::string& iso, const fs::path&, const fs::path& images) {
             WriteFile(images / "vol15.nrg",
                       testing_support::NeroImage({{iso, 0, 2048, 0}}, 1, false));
             return images / "vol15.nrg";
         }},
        {"CloneCD",
         [&](const std::string& iso, const fs::path&, const fs::path& images) {
             WriteFile(images / "vol15.img", RawSectors(iso, RawMode::Mode1));
             WriteFile(images / "vol15.sub", std::string(96 * (iso.size() / 2048), '\0'));
             WriteFile(images / "vol15.ccd",
                       "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nDataTracksScrambled=0\r\n"
                       "[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n");
             return images / "vol15.ccd";
         }},
        {"cdrdao table of contents",
         [&](const std::string& iso, const fs::path&, const fs::path& images) {
             WriteFile(images / "data.bin", audio + RawSectors(iso, RawMode::Mode2Form1));
             WriteFile(images / "vol15.toc",
                       "CD_ROM_XA\nTRACK AUDIO\nFILE \"data.bin\" 0 00:01:00\n"
                       "TRACK MODE2_RAW\nDATAFILE \"data.bin\" #" +
                           std::to_string(audio.size()) + "\n");
             return images / "vol15.toc";
         }},
        {"Alcohol",
         [&](const std::string& iso, const fs::path&, const fs::path& images) {
             const std::string raw =
                 testing_support::WithSubchannel(RawSectors(iso, RawMode::Mode1));
             WriteFile(images / "vol15.mdf", raw);
             WriteFile(images / "vol15.mds",
                       testing_support::AlcoholDescriptor({{raw, 0xAA, 2448, 0}}));
             return images / "vol15.mds";
         }},
        {"2,336-byte sectors alone",
         [&](const std::string& iso, const fs::path&, const fs::path& images) {
             WriteFile(images / "vol15.bin",
                       testing_support::Mode2Sectors2336(RawSectors(iso, RawMode::Mode2Form1)));
             return images / "vol15.bin";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstallsOneDisk(c.make);
    }
}

// The sessions of a disc, as rips of an enhanced CD and of a CD-R written twice hold them: the
// data track where the disc has it, its sectors addressed from the disc's start.
TEST(CdImageEndToEndTest, OneDiskFromAnEnhancedCdAndFromTheLastSessionOfADataCd) {
    using testing_support::RawMode;
    using testing_support::RawSectors;
    struct Case {
        const char* label;
        MakeImage make;
    } cases[] = {
        {"an enhanced CD: audio, then the data session",
         [](const std::string&, const fs::path& tree, const fs::path& images) {
             constexpr std::size_t Audio = 750, Session = Audio + 11400;
             const fs::path data = images / "data.iso";
             RunCommand({"genisoimage", "-quiet", "-R", "-C", "0," + std::to_string(Session), "-o",
                         data.string(), tree.string()});
             WriteFile(images / "cd.bin", std::string(Audio * 2352, '\x22') +
                                              RawSectors(ReadFile(data), RawMode::Mode1, Session));
             WriteFile(images / "cd.cue",
                       "REM SESSION 01\r\nFILE \"cd.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
                       "    INDEX 01 00:00:00\r\nREM SESSION 02\r\n  TRACK 02 MODE1/2352\r\n"
                       "    INDEX 01 00:10:00\r\n");
             return images / "cd.cue";
         }},
        {"the second session of a data CD, whose first one holds an older volume",
         [](const std::string&, const fs::path& tree, const fs::path& images) {
             // The first session: volume 14 with one area (a list of another length, which
             // genisoimage replaces).
             const fs::path old = images / "old";
             testing_support::Generate("cd", old, "--volume 14 --areas 1 --files 3");
             const fs::path first = images / "s1.iso", second = images / "s2.iso";
             RunCommand({"genisoimage", "-quiet", "-R", "-o", first.string(), old.string()});
             const std::size_t start = fs::file_size(first) / 2048 + 11400;
             RunCommand({"genisoimage", "-quiet", "-R", "-M", first.string(), "-C",
                         "0," + std::to_string(start), "-o", second.string(), tree.string()});
             WriteFile(images / "s1.bin", RawSectors(ReadFile(first), RawMode::Mode2Form1));
             WriteFile(images / "s2.bin",
                       RawSectors(ReadFile(second), RawMode::Mode2Form1, std::int64_t(start)));
             WriteFile(images / "cd.cue",
                       "REM SESSION 01\nFILE \"s1.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                       "    INDEX 01 00:00:00\nREM SESSION 02\nFILE \"s2.bin\" BINARY\n"
                       "  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
             return images / "cd.cue";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstallsOneDisk(c.make);
    }
}

// A sector of a list that fails its EDC: the box names the file and offers no retry, the disk
// ends, not installed, and leaves nothing of its own: the list it had replaced is back, the BBS
// files are as before, and standard error says why.
TEST(CdImageEndToEndTest, ADamagedSectorEndsTheDiskAndLeavesNothingOfIt) {
    TempFolder temp;
    const fs::path c = temp.path() / "c", cd = temp.path() / "cd", mwork = c / "BBS" / "MWORK";
    testing_support::Generate("bbs", c, "--areas 2 --conferences 1 --users 2");
    testing_support::Generate("cd", cd, "--volume 15 --areas 2 --files 3");
    const fs::path iso = temp.path() / "disc.iso";
    RunCommand({"genisoimage", "-quiet", "-R", "-o", iso.string(), cd.string()});
    const std::string image = ReadFile(iso);
    const std::size_t list = image.find(ReadFile(cd / "NIGHT" / "TEXT" / "DIR2"));
    ASSERT_NE(list, std::string::npos);
    std::string raw = testing_support::RawSectors(image, testing_support::RawMode::Mode1);
    const std::size_t sector = list / 2048;
    raw[sector * 2352 + 16 + list % 2048] ^= 0x20;
    const fs::path bin = temp.path() / "vol15.bin";
    WriteFile(bin, raw);
    WriteFile(c / "NOPV15" / "QOR1.V15", "a list of an earlier disk\r\n");
    const std::string farea = ReadFile(mwork / "FAREA.DAT"), users = ReadFile(mwork / "USERS.SUP");

    testing_support::TmuxTerminal terminal(
        testing_support::ZapokCommand(
            c / "START", {"--drive", "C=" + c.string(), "--cdrom", "E=" + bin.string()}),
        "tmux-256color");
    ASSERT_TRUE(testing_support::AnswerInTurn(
        terminal, {{"Enter Drive letter of CD-ROM to install:", "E"},
                   {"Enter the Drive Letter to create this directory on:", "C"}}));
    for (const std::string& line : std::vector<std::string>{
             "The CD Image is Damaged at E:\\NIGHT\\TEXT\\DIR2!",
             "sector " + std::to_string(sector) + " of the track fails its error check (EDC)",
             "No Retry can Mend it: this Disk is NOT Installed.", "Hit Any Key to Continue"}) {
        EXPECT_TRUE(terminal.WaitForText(line)) << line << "\n" << terminal.Screen();
    }
    ASSERT_TRUE(testing_support::AnswerInTurn(
        terminal, {{"Hit Any Key to Continue", "", "Space"},
                   {"Add another Night Owl CDROM Disk Now (Y/n)", "n"}}));
    EXPECT_EQ(terminal.WaitForExit(), 1) << terminal.Screen();
    // The summary's line, wrapped at the terminal's width.
    const std::string why =
        "zapok: disk V15 not installed: the CD image is damaged at "
        "E:\\NIGHT\\TEXT\\DIR2: damaged CD image: sector " +
        std::to_string(sector) + " of the track fails its error check (EDC) (error 72)";
    EXPECT_TRUE(terminal.WaitUntil([&] {
        std::string rows;
        for (const std::string& row : terminal.Lines()) rows += row;
        return rows.find(why) != std::string::npos;
    })) << terminal.Screen();

    EXPECT_EQ(ReadFile(mwork / "FAREA.DAT"), farea);
    EXPECT_EQ(ReadFile(mwork / "USERS.SUP"), users);
    std::vector<std::string> lists;
    for (const auto& entry : fs::directory_iterator(c / "NOPV15")) {
        lists.push_back(entry.path().filename().string() + "=" + ReadFile(entry.path()));
    }
    EXPECT_EQ(lists, std::vector<std::string>{"QOR1.V15=a list of an earlier disk\r\n"});
}

// A refused image's drive given at the list drive question: the box says why below its
// number, wrapped within the box, and the question is asked again.
TEST(CdImageEndToEndTest, ARefusedImageAtTheListDriveQuestionSaysWhyInItsBox) {
    TempFolder temp;
    const fs::path c = temp.path() / "c", cd = temp.path() / "cd";
    testing_support::Generate("bbs", c, "--areas 2 --conferences 1 --users 2");
    testing_support::Generate("cd", cd, "--volume 15 --areas 2 --files 3");
    const fs::path missing = temp.path() / "vol17.iso";
    testing_support::TmuxTerminal terminal(
        testing_support::ZapokCommand(
            c / "START", {"--drive", "C=" + c.string(), "--cdrom", "E=" + cd.string(), "--cdrom",
                          "F=" + missing.string()}),
        "tmux-256color");
    ASSERT_TRUE(testing_support::AnswerInTurn(
        terminal, {{"Enter Drive letter of CD-ROM to install:", "E"},
                   {"Enter the Drive Letter to create this directory on:", "F"}}));
    ASSERT_TRUE(terminal.WaitForText("Hit Any Key to Continue")) << terminal.Screen();
    const std::vector<std::string> lines = terminal.Lines();
    // The box's rows from the number down, each line's text between the box's sides.
    std::string said;
    int number = 0;
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        if (lines[row].find("Error #71") != std::string::npos) number = row;
        if (number == 0 || row == number || lines[row].find("Hit Any Key") != std::string::npos) {
            continue;
        }
        const std::size_t left = lines[row].find("│"), right = lines[row].rfind("│");
        if (left == std::string::npos || right == left) break;
        std::string text = lines[row].substr(left + 3, right - left - 3);
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        said += (said.empty() ? "" : " ") + text;
    }
    ASSERT_NE(number, 0) << terminal.Screen();
    EXPECT_EQ(said, missing.string() + ": cannot open the CD image: No such file or directory")
        << terminal.Screen();
    terminal.SendKeys({"Enter"});
    EXPECT_TRUE(terminal.WaitForText("Enter the Drive Letter to create this directory on:"))
        << terminal.Screen();
}

TEST(CdImageEndToEndTest, WhatIsMissingAndWhatIsReadOtherwiseAreNamedAtTheStart) {
    TempFolder temp;
    const fs::path cue = temp.path() / "disc.cue", iso = temp.path() / "vol17.iso";
    WriteFile(cue, "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    // A sheet made on another machine, beside its .bin.
    const fs::path elsewhere = temp.path() / "rip" / "vol15.cue";
    WriteFile(elsewhere.parent_path() / "vol15.bin",
              testing_support::RawSectors(testing_support::BuildIso({}),
                                          testing_support::RawMode::Mode1));
    WriteFile(elsewhere,
              "FILE \"D:\\Rips\\vol15.bin\" BINARY\r\nTRACK 01 MODE1/2352\r\n"
              "INDEX 01 00:00:00\r\n");
    auto result = testing_support::RunProgramCapturing(
        {ZAPOK_BINARY, "--cdrom", "E=" + cue.string(), "--cdrom", "F=" + iso.string(), "--cdrom",
         "G=" + elsewhere.string()});
    EXPECT_EQ(result.err, "zapok: drive E is not ready: " + cue.string() +
                              ": disc.bin (named by the cue sheet): No such file or directory\n"
                              "zapok: drive F is not ready: " +
                              iso.string() +
                              ": cannot open the CD image: No such file or directory\n"
                              "zapok: drive G: " +
                              elsewhere.string() +
                              ": the cue sheet names \"D:\\Rips\\vol15.bin\": read as vol15.bin in "
                              "its own folder\n"
                              "zapok: standard input is not a terminal\n");
    auto help = testing_support::RunProgramCapturing({ZAPOK_BINARY, "--help"});
    for (const char* kind :
         {"a cue sheet (.cue)", "Nero (.nrg)", "CloneCD (.ccd", "cdrdao (.toc", "Alcohol (.mds"}) {
        EXPECT_NE(help.out.find(kind), std::string::npos) << kind << "\n" << help.out;
    }
}

}  // namespace
