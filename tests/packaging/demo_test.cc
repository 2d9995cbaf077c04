// scripts/demo as a first run: its introduction fits an 80 x 25 terminal and says what to
// answer at each question, and those answers, given in a real terminal, install the sample CD.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/host.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::ShellQuote;
using testing_support::TempFolder;
using testing_support::TmuxTerminal;

TEST(DemoTest, TellsTheAnswersThatInstallTheSampleCd) {
    TempFolder temp;
    const std::string demo = (temp / "demo").string();
    const std::vector<std::string> environment = {"ZAPOK_DEMO_BUILD=" ZAPOK_BUILD_DIR,
                                                  "ZAPOK_DEMO_DIR=" + demo};
    const std::string script = std::string(ZAPOK_SOURCE_DIR) + "/scripts/demo";

    // Without a terminal it prints the introduction, and zapok then refuses to start.
    auto run = testing_support::RunProgramCapturing({script}, "/dev/null", environment);
    EXPECT_EQ(run.status, 2) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_LE(lines.size(), 24u) << run.out;
    // The answers of its table, in the order of the questions ("Enter" for an empty one).
    std::vector<std::string> told;
    const std::regex row(R"(  \S.* \.{3,} (\S+)( .*)?)");
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        std::smatch match;
        if (std::regex_match(line, match, row)) told.push_back(match[1]);
    }
    const std::vector<std::string> questions = {
        "Enter Drive letter of CD-ROM to install:",
        "Enter the Drive Letter to create this directory on:",
        "Enter Default File Area Minimum Security Level to use:",
        "Enter Default Upload File Area Path to use :",
        "Make This Directory (Y/n):",
        "Enter Directory for Index Files :",
        "Make This Directory (Y/n):",
        "Enter File Area Number to Start Inserting CDROM File Areas:",
        "Create File Area Index Files Now (Y/n):",
        "Add another Night Owl CDROM Disk Now (Y/n)",
    };
    ASSERT_EQ(told.size(), questions.size()) << run.out;

    // In a terminal: Enter after the introduction, then the answers it told.
    TmuxTerminal terminal(ShellQuote(script), {"tmux-256color", environment});
    ASSERT_TRUE(terminal.WaitForText("Press Enter to start.", std::chrono::seconds(60)))
        << terminal.Screen();
    EXPECT_EQ(terminal.Lines().front(), lines.front());
    terminal.SendKeys({"Enter"});
    std::vector<Answer> answers;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        answers.push_back(
            {questions[i], told[i] == "Enter" ? std::string_view() : std::string_view(told[i])});
    }
    ASSERT_TRUE(testing_support::AnswerInTurn(terminal, answers));
    EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();
    // The CD's 8 areas behind the BBS's 6.
    EXPECT_EQ(fs::file_size(fs::path(demo) / "bbs/BBS/MWORK/FAREA.DAT"), 14u * 1280);

    // The command that the introduction closes with, run as it stands from the project's
    // folder (its paths are shown from there), reports on the BBS just installed into.
    const auto hint =
        std::find(lines.begin(), lines.end(), "Afterwards this reports on the BBS files:");
    ASSERT_TRUE(hint != lines.end() && hint + 1 != lines.end()) << run.out;
    std::vector<std::string> command = {"env", "-C", ZAPOK_SOURCE_DIR};
    std::istringstream words(*(hint + 1));
    for (std::string word; words >> word;) command.push_back(word);
    ASSERT_EQ(command.size(), 6u) << *(hint + 1);
    EXPECT_EQ(command[4], "--check");
    const auto check = testing_support::RunProgramCapturing(command);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("FAREA.DAT: 17920 bytes, 14 file areas\n"), std::string::npos)
        << check.out;
    EXPECT_TRUE(check.out.ends_with("\nconsistent\n")) << check.out;
}

}  // namespace
