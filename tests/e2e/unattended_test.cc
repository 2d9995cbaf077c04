// Unattended installation: a shelf of CD images in one drive and the answers from a file, run
// without a terminal and at the screen in tmux, against the same answers typed by hand. What
// the runs leave in the BBS is compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/host.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::Generate;
using testing_support::ReadFile;
using testing_support::RunProgramCapturing;
using testing_support::TmuxTerminal;
using testing_support::WriteFile;

constexpr const char* AnswersFile =
    "# the answers of every disk\n"
    "cd-drive = E\n"
    "List-Drive = C\n"
    "\n"
    "make-directories = yes\n"
    "security-level = 10\n"
    "upload-path = c:\\upload\n"
    "index-path = C:\\IDX\n"
    "insert-at = end\n"
    "create-index-files = y\n"
    "install-again = no\n";

class UnattendedTest : public ::testing::Test {
  protected:
    UnattendedTest() {
        WriteFile(answers_, AnswersFile);
        Fresh();
    }

    // A CD of `volume` with `areas` areas: its tree, or with `image` its ISO 9660 image.
    fs::path Cd(int volume, int areas, bool image) {
        const fs::path tree = temp_ / ("cd" + std::to_string(volume));
        Generate("cd", tree,
                 "--volume " + std::to_string(volume) + " --areas " + std::to_string(areas) +
                     " --files 3");
        if (!image) return tree;
        // The step messages and the disk title on the screen show this file name, so the expected
        // texts rely on the form V14.iso.
        const fs::path iso = temp_ / ("V" + std::to_string(volume) + ".iso");
        EXPECT_TRUE(testing_support::Succeeds(
            {"genisoimage", "-quiet", "-R", "-o", iso.string(), tree.string()}));
        return iso;
    }

    // A BBS of 2 areas, as the generator makes it.
    void Fresh() {
        // Clears what an earlier run left on C, so that each run starts anew. On the first call,
        // from the constructor, there is nothing to remove, which remove_all does not treat as an
        // error.
        fs::remove_all(c_);
        Generate("bbs", c_, "--areas 2 --conferences 1 --users 3");
    }

    // Each CD adds another --cdrom for the same letter E, and their order is the order of the
    // shelf: the second path is the one the messages call disk 2.
    std::vector<std::string> Arguments(const std::vector<fs::path>& shelf) const {
        std::vector<std::string> arguments = {"--drive", "C=" + c_.string()};
        for (const fs::path& cd : shelf) {
            arguments.insert(arguments.end(), {"--cdrom", "E=" + cd.string()});
        }
        return arguments;
    }

    // zapok without a terminal: standard input from /dev/null, output captured.
    testing_support::ProgramResult RunWithoutTerminal(std::vector<std::string> arguments) {
        std::vector<std::string> words = {"env", "-C", (c_ / "START").string(), ZAPOK_BINARY};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return RunProgramCapturing(words);
    }

    // What the runs leave below C: every file by its path, the history's times of installation
    // and the check sum of its lines masked (each run has its own times).
    std::map<std::string, std::string> Files() const {
        // Keyed by path relative to C, the map compares equal whatever order the directory walk
        // takes. Only regular files enter it, so an empty directory that one run leaves and
        // another does not would go unnoticed.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(c_)) {
            if (!entry.is_regular_file()) continue;
            std::string bytes = ReadFile(entry.path());
            if (entry.path().filename().string().starts_with("ZAPOK.HS")) {
                bytes = std::regex_replace(
                    bytes, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"), "TIME");
                // The check sum of the history's lines covers those times.
                bytes = std::regex_replace(bytes, std::regex("# check: CRC-32 [0-9A-F]{8}"),
                                           "# check: CRC-32 OF THE TIMES");
            }
            files[fs::relative(entry.path(), c_).string()] = bytes;
        }
        return files;
    }

    // Must stay declared before c_ and answers_: members are initialized in the order of
    // declaration, and both paths are built from it.
    testing_support::TempFolder temp_;
    const fs::path c_ = temp_ / "c";
    const fs::path answers_ = temp_ / "answers";
};

// Three runs over the same shelf, each on a fresh C: unattended, typed by hand, and at the screen
// with the answers file. The first one's files are the reference for the other two.
TEST_F(UnattendedTest, AShelfFromAnAnswersFileLeavesWhatTheSameAnswersTypedAtTheScreenLeave) {
    const std::vector<fs::path> shelf = {Cd(13, 3, true), Cd(14, 2, true), Cd(15, 3, false)};
    std::vector<std::string> arguments = Arguments(shelf);
    arguments.insert(arguments.end(), {"--answers", answers_.string()});

    const auto run = RunWithoutTerminal(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // "insert-at = end" means one past the last area at that moment. The BBS starts with 2 areas,
    // so V13 with 3 areas takes 3 to 5, V14 with 2 takes 6 to 7 and V15 with 3 takes 8 to 10.
    EXPECT_EQ(run.out,
              "zapok: disk V13 installed: its 3 areas are file areas 3 to 5, lists in C:\\NOPV13, "
              "index files in C:\\IDX\n"
              "zapok: disk V14 installed: its 2 areas are file areas 6 to 7, lists in C:\\NOPV14, "
              "index files in C:\\IDX\n"
              "zapok: disk V15 installed: its 3 areas are file areas 8 to 10, lists in "
              "C:\\NOPV15, index files in C:\\IDX\n");
    // A line for each step, in the order of the screens.
    const std::string image = shelf[1].filename().string();
    // Only the second disk is searched for, where the total depends on the first: 2 areas of the
    // BBS, 3 of V13 and 2 of V14 make the 7 in all.
    for (const std::string& line :
         {"zapok: disk 2 (V14, E:\\ " + image + "): CD identified: 2 file areas\n",
          "zapok: disk 2 (V14, E:\\ " + image + "): lists converted: 2 lists into C:\\NOPV14\n",
          "zapok: disk 2 (V14, E:\\ " + image +
              "): settings: security level 10, upload path C:\\UPLOAD, index files in C:\\IDX\n",
          "zapok: disk 2 (V14, E:\\ " + image +
              "): FAREA.DAT built: 2 areas inserted at area 6, 7 areas in all\n",
          "zapok: disk 2 (V14, E:\\ " + image +
              "): USERS.SUP built: the records of 3 users extended by 2 areas\n",
          "zapok: disk 2 (V14, E:\\ " + image + "): index files: 2 made in C:\\IDX\n"}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    }
    const auto unattended = Files();
    // Without this, runs that all left no index files would still compare equal.
    ASSERT_TRUE(unattended.contains("IDX/002A.V14")) << run.err;

    // The same answers typed at the screen.
    Fresh();
    {
        TmuxTerminal terminal(testing_support::ZapokCommand(c_ / "START", Arguments(shelf)),
                              "tmux-256color");
        std::vector<Answer> typed;
        // The numbers that "end" works out to, typed by hand: 2 + 1 = 3, then 5 + 1 = 6, then 7 +
        // 1 = 8.
        for (const char* insert_at : {"3", "6", "8"}) {
            typed.insert(typed.end(),
                         {{"Enter Drive letter of CD-ROM to install:", "E"},
                          {"Enter the Drive Letter to create this directory on:", "C"},
                          {"Minimum Security Level to use:", "10"},
                          {"Enter Default Upload File Area Path to use :", "c:\\upload"}});
            // The upload directory is missing only for the first disk; that disk makes it, so the
            // question does not come back for the later two. The index directory below behaves the
            // same way.
            if (std::string(insert_at) == "3") typed.push_back({"Make This Directory (Y/n):", "y"});
            typed.push_back({"Enter Directory for Index Files :", "C:\\IDX"});
            if (std::string(insert_at) == "3") typed.push_back({"Make This Directory (Y/n):", "y"});
            // The last prompt is matched without its (Y/n) ending, so one text serves whichever
            // default is offered. The empty answer takes that default, which goes on to the next
            // disk or ends the program.
            typed.insert(typed.end(), {{"Enter File Area Number to Start Inserting", insert_at},
                                       {"Create File Area Index Files Now (Y/n):", "y"},
                                       {"Add another Night Owl CDROM Disk Now", ""}});
        }
        ASSERT_TRUE(testing_support::AnswerInTurn(terminal, typed));
        ASSERT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();
    }
    EXPECT_EQ(Files(), unattended);

    // The answers file at the screen: zapok types them itself; "Add another" is the operator's,
    // and after the last image its default is No.
    Fresh();
    {
        TmuxTerminal terminal(testing_support::ZapokCommand(c_ / "START", arguments),
                              "tmux-256color");
        ASSERT_TRUE(terminal.WaitForText("Installing CDROM from Drive E:\\  Disk 1 of 3: V13.iso"))
            << terminal.Screen();
        ASSERT_TRUE(testing_support::AnswerInTurn(
            terminal, {{"Add another Night Owl CDROM Disk Now (Y/n)", ""},
                       {"Add another Night Owl CDROM Disk Now (Y/n)", ""},
                       {"Add another Night Owl CDROM Disk Now (y/N)", ""}}));
        ASSERT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();
    }
    EXPECT_EQ(Files(), unattended);
}

// A count of one is said in the singular, in every line of the steps.
TEST_F(UnattendedTest, TheStepsOfADiskOfOneAreaForOneUserSayEachCountInItsNumber) {
    // Replaces the constructor's BBS of 3 users by one with a single user; the 2 areas stay, so
    // the one new area is number 3.
    fs::remove_all(c_);
    Generate("bbs", c_, "--areas 2 --conferences 1 --users 1");
    std::vector<std::string> arguments = Arguments({Cd(16, 1, false)});
    arguments.insert(arguments.end(), {"--answers", answers_.string()});
    const auto run = RunWithoutTerminal(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole of standard error is compared, which also pins the order: FAREA.DAT, USERS.SUP and
    // the history are committed before the index files are made.
    EXPECT_EQ(run.err,
              "zapok: disk 1 (V16): CD identified: 1 file area\n"
              "zapok: disk 1 (V16): lists converted: 1 list into C:\\NOPV16\n"
              "zapok: disk 1 (V16): settings: security level 10, upload path C:\\UPLOAD, index "
              "files in C:\\IDX\n"
              "zapok: disk 1 (V16): FAREA.DAT built: 1 area inserted at area 3, 3 areas in all\n"
              "zapok: disk 1 (V16): USERS.SUP built: the records of 1 user extended by 1 area\n"
              "zapok: disk 1 (V16): committed: FAREA.DAT, USERS.SUP and the history in "
              "C:\\BBS\\MWORK\n"
              "zapok: disk 1 (V16): index files: 1 made in C:\\IDX\n"
              "zapok: disk V16 installed: its 1 area is file area 3, lists in C:\\NOPV16, index "
              "files in C:\\IDX\n");
}

// Two disks fail between two good ones, for different reasons. Neither uses up an area number: V13
// takes 3 to 4 and V15 goes on at 5. Status 1 says that some disk was not installed although
// others were.
TEST_F(UnattendedTest, ARefusedCdEndsItsDiskAndTheShelfGoesOnWithTheNext) {
    // An empty directory has no NIGHT, so the CD is refused before its volume is known and the
    // messages call it the disk in E:.
    const fs::path not_night_owl = temp_ / "empty";
    fs::create_directories(not_night_owl);
    std::vector<std::string> arguments =
        Arguments({Cd(13, 2, true), not_night_owl, Cd(18, 1, false), Cd(15, 2, true)});
    arguments.insert(arguments.end(), {"--answers", answers_.string()});
    const auto run = RunWithoutTerminal(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "zapok: disk V13 installed: its 2 areas are file areas 3 to 4, lists in C:\\NOPV13, "
              "index files in C:\\IDX\n"
              "zapok: the disk in E: not installed: the answer cd-drive = E was refused: "
              "E:\\NIGHT: not found (error 76)\n"
              "zapok: disk V18 not installed: only volumes 13 to 17 can be installed\n"
              "zapok: disk V15 installed: its 2 areas are file areas 5 to 6, lists in C:\\NOPV15, "
              "index files in C:\\IDX\n");
    EXPECT_NE(run.err.find("zapok: the disk in E: not installed: the answer cd-drive = E was "
                           "refused: E:\\NIGHT: not found (error 76)\n"),
              std::string::npos)
        << run.err;
}

TEST_F(UnattendedTest, AListDriveThatCannotBeWrittenEndsEachDiskAndTheNextGoesOn) {
    const fs::path d = temp_ / "d";
    fs::create_directories(d);
    WriteFile(answers_,
              std::regex_replace(AnswersFile, std::regex("List-Drive = C"), "list-drive = D"));
    const std::string farea = ReadFile(c_ / "BBS/MWORK/FAREA.DAT");
    std::vector<std::string> arguments = Arguments({Cd(13, 2, true), Cd(14, 2, false)});
    // A CD-ROM drive refuses every write, as a read-only disk does.
    arguments.insert(arguments.end(),
                     {"--cdrom", "D=" + d.string(), "--answers", answers_.string()});
    const auto run = RunWithoutTerminal(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "zapok: disk V13 not installed: the answer list-drive = D was refused: "
              "D:\\NOPV13: read-only drive (error 75)\n"
              "zapok: disk V14 not installed: the answer list-drive = D was refused: "
              "D:\\NOPV14: read-only drive (error 75)\n");
    EXPECT_EQ(ReadFile(c_ / "BBS/MWORK/FAREA.DAT"), farea);
    // No disk got as far as its commit, so there is no history file either.
    EXPECT_FALSE(fs::exists(c_ / "BBS/MWORK/ZAPOK.HST"));
}

// Status 2 with empty standard output sets these errors apart from a disk that fails during the
// run, which gives 1.
TEST_F(UnattendedTest, UsageErrorsComeBeforeAnythingIsTouched) {
    const std::vector<std::string> drives = Arguments({Cd(13, 2, true)});
    // The second case has its bad value on the second line, which the message names as :2:. The
    // third is the full file short of one answer, which is an error here because nobody can be
    // asked.
    struct Case {
        std::string answers;  // "" for none at that path
        std::string message;
    } cases[] = {
        {"", "zapok: --answers " + answers_.string() + ": No such file or directory"},
        {"cd-drive = E\ninsert-at = 0\n",
         "zapok: " + answers_.string() +
             ":2: insert-at = 0: the field takes a file area number from 1, at most 5 "
             "characters, or end"},
        {std::regex_replace(AnswersFile, std::regex("insert-at = end\n"), ""),
         "zapok: " + answers_.string() +
             " does not answer insert-at: without a terminal every question needs its answer"},
    };
    const std::string before = ReadFile(c_ / "BBS/MWORK/FAREA.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The constructor wrote a full answers file, so without this the case that wants none at
        // the path would find one.
        fs::remove(answers_);
        if (!c.answers.empty()) WriteFile(answers_, c.answers);
        std::vector<std::string> arguments = drives;
        arguments.insert(arguments.end(), {"--answers", answers_.string()});
        const auto run = RunWithoutTerminal(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadFile(c_ / "BBS/MWORK/FAREA.DAT"), before);
    // The list directory that installing volume 13 would make; its absence shows that the
    // conversion of the lists never began.
    EXPECT_FALSE(fs::exists(c_ / "NOPV13"));
}

}  // namespace
