// The manual page's EXAMPLES, run as they stand, in their order, against a BBS laid out as
// they say (the BBS in /srv/bbs, whose ZAPOK.CFG in /srv/bbs/zapok names C:\BBS, a CD mounted
// at /media/cdrom, images in /srv/images): only the prefix of those host paths is moved into a
// test folder, and `zapok` is the program of the build. An example that stops working, or that
// names another BBS than the one it installed into, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/host.h"
#include "support/tmux.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::Generate;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The command lines of the page's EXAMPLES section, as a shell reads them: the text of each
// .nf/.fi block with the page's escapes undone, a line that ends in a backslash joined to the
// next.
std::vector<std::string> ExampleLines(const std::string& page) {
    const std::size_t begin = page.find("\n.SH EXAMPLES\n");
    const std::size_t end = page.find("\n.SH ", begin + 1);
    std::istringstream section(page.substr(begin, end - begin));
    std::vector<std::string> lines;
    bool in_block = false;
    std::string pending;
    for (std::string line; std::getline(section, line);) {
        if (line == ".nf" || line == ".fi") {
            in_block = line == ".nf";
            continue;
        }
        if (!in_block) continue;
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() &&
                (line[i + 1] == '-' || line[i + 1] == 'e')) {
                text += line[i + 1] == '-' ? '-' : '\\';
                ++i;
            } else {
                text += line[i];
            }
        }
        if (text.ends_with('\\')) {
            pending += text.substr(0, text.size() - 1);
            continue;
        }
        lines.push_back(pending + text);
        pending.clear();
    }
    return lines;
}

class ManualExamplesTest : public ::testing::Test {
  protected:
    // `word` with the host paths below /srv and /media (alone, or after "X=") moved into the
    // test folder.
    std::string Placed(const std::string& word) const {
        for (const char* prefix : {"/srv", "/media"}) {
            const std::size_t at = word.find(prefix);
            if (at == std::string::npos || (at != 0 && word[at - 1] != '=')) continue;
            const std::size_t after = at + std::string_view(prefix).size();
            if (after != word.size() && word[after] != '/') continue;
            return word.substr(0, at) + temp_.path().string() + word.substr(at);
        }
        return word;
    }

    fs::path Host(const std::string& path) const { return Placed(path); }

    // The CD tree of `volume`, two areas.
    void MakeCd(int volume, const fs::path& tree) {
        Generate("cd", tree, "--volume " + std::to_string(volume) + " --areas 2 --files 2");
    }
    void MakeImage(int volume, const fs::path& iso) {
        const fs::path tree = temp_ / ("tree" + std::to_string(volume));
        MakeCd(volume, tree);
        fs::create_directories(iso.parent_path());
        ASSERT_TRUE(testing_support::Succeeds(
            {"genisoimage", "-quiet", "-R", "-o", iso.string(), tree.string()}));
    }

    testing_support::TempFolder temp_;
};

TEST_F(ManualExamplesTest, RunAsTheyStandAgainstTheBbsTheyName) {
    const std::vector<std::string> lines =
        ExampleLines(ReadFile(std::string(ZAPOK_BUILD_DIR) + "/zapok.1"));
    ASSERT_FALSE(lines.empty());

    // The BBS at /srv/bbs, as the sample generator makes one, started from /srv/bbs/zapok.
    const fs::path made = temp_ / "made";
    Generate("bbs", made, "--areas 2 --conferences 1 --users 3");
    const fs::path bbs = Host("/srv/bbs");
    fs::create_directories(bbs.parent_path());
    fs::rename(made / "BBS", bbs);
    WriteFile(bbs / "zapok" / "ZAPOK.CFG", "C:\\BBS\r\n");
    WriteFile(bbs / "zapok" / "answers",
              "cd-drive = E\nlist-drive = C\nmake-directories = yes\nsecurity-level = 10\n"
              "upload-path = C:\\BBS\\UPLOAD\nindex-path = C:\\BBS\\INDEX\ninsert-at = end\n"
              "create-index-files = yes\ninstall-again = no\n");
    MakeCd(16, Host("/media/cdrom"));
    MakeImage(17, Host("/srv/images/vol17.iso"));
    for (int volume : {13, 14, 15}) {
        MakeImage(volume, Host("/srv/images/v" + std::to_string(volume) + ".iso"));
    }

    // The questions of the runs at the screen, in turn: the directories are made by the first.
    const std::vector<std::vector<Answer>> at_the_screen = {
        {{"Enter Drive letter of CD-ROM", "E"},
         {"Enter the Drive Letter to create this directory on", "C"},
         {"Minimum Security Level to use", "10"},
         {"Enter Default Upload File Area Path", "C:\\BBS\\UPLOAD"},
         {"Make This Directory", ""},
         {"Enter Directory for Index Files", "C:\\BBS\\INDEX"},
         {"Make This Directory", ""},
         {"Enter File Area Number to Start Inserting", "3"},
         {"Create File Area Index Files Now", ""},
         {"Add another Night Owl CDROM Disk Now", "N"}},
        {{"Enter Drive letter of CD-ROM", "E"},
         {"Enter the Drive Letter to create this directory on", "C"},
         {"Minimum Security Level to use", "10"},
         {"Enter Default Upload File Area Path", "C:\\BBS\\UPLOAD"},
         {"Enter Directory for Index Files", "C:\\BBS\\INDEX"},
         {"Enter File Area Number to Start Inserting", "5"},
         {"Create File Area Index Files Now", ""},
         {"Add another Night Owl CDROM Disk Now", "N"}},
    };
    std::size_t screen_runs = 0;
    fs::path here = temp_.path();
    std::vector<std::string> said;  // what the reports said, in turn
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::vector<std::string> words;
        std::string input;
        for (std::string word; in >> word;) {
            if (word.starts_with("<")) {
                input = word.substr(1);
            } else {
                words.push_back(Placed(word));
            }
        }
        ASSERT_FALSE(words.empty());
        if (words[0] == "cd") {
            ASSERT_EQ(words.size(), 2u);
            here = words[1];
            continue;
        }
        ASSERT_EQ(words[0], "zapok");
        words.erase(words.begin());
        const bool report = std::find(words.begin(), words.end(), "--check") != words.end() ||
                            std::find(words.begin(), words.end(), "--undo") != words.end();
        if (!report && input.empty()) {
            // A run at the screen.
            ASSERT_LT(screen_runs, at_the_screen.size());
            testing_support::TmuxTerminal terminal(testing_support::ZapokCommand(here, words),
                                                   "tmux-256color");
            ASSERT_TRUE(testing_support::AnswerInTurn(terminal, at_the_screen[screen_runs++]));
            EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();
            continue;
        }
        std::vector<std::string> command = {"env", "-C", here.string(), ZAPOK_BINARY};
        command.insert(command.end(), words.begin(), words.end());
        const auto run =
            testing_support::RunProgramCapturing(command, input.empty() ? "/dev/null" : input);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        said.push_back(run.out);
    }
    EXPECT_EQ(screen_runs, at_the_screen.size());
    // The three volumes of the script, then the checks (the second also of the lists and index
    // files), then the undo of the last disk.
    ASSERT_EQ(said.size(), 4u);
    EXPECT_NE(said[0].find("zapok: disk V15 installed: its 2 areas are file areas 11 to 12"),
              std::string::npos)
        << said[0];
    for (const std::string& check : {said[1], said[2]}) {
        EXPECT_NE(check.find("FAREA.DAT: 15360 bytes, 12 file areas\n"), std::string::npos)
            << check;
        EXPECT_TRUE(check.ends_with("\nconsistent\n")) << check;
    }
    const std::string not_looked_at = "the lists and index files of the disks in place were not";
    EXPECT_NE(said[1].find(not_looked_at), std::string::npos) << said[1];
    EXPECT_EQ(said[2].find(not_looked_at), std::string::npos) << said[2];
    EXPECT_NE(said[3].find("zapok: undid disk 5 (volume V15, "), std::string::npos) << said[3];
    EXPECT_FALSE(fs::exists(Host("/srv/NOPV15")));
    EXPECT_EQ(fs::file_size(bbs / "MWORK" / "FAREA.DAT"), 10u * 1280);
}

}  // namespace
