// The crash safety of zapok in a real terminal (tmux at 80 x 25): SIGHUP, SIGTERM and SIGINT
// during the record loops put the BBS files right, give the terminal back and end with
// 128 + the signal; after a kill the next start says how it put the files right; a second
// zapok on the same BBS is refused, whatever is deleted in MWORK; zapok --check reports on the
// files, also while a zapok runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProgramCapturing;
using testing_support::TmuxTerminal;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CrashEndToEndTest : public ::testing::Test {
  protected:
    CrashEndToEndTest() {
        std::string pattern = (fs::temp_directory_path() / "zapok-e2e-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        // A USERS.SUP of 6400 users x 1040 bytes: about a hundred writes of 64 KiB, which a
        // slowed disk stretches to seconds.
        Generate("bbs " + (root_ / "C").string() + " --areas 20 --conferences 100 --users 6400");
        Generate("cd " + (root_ / "E").string() + " --volume 15 --areas 2 --files 1");
        mwork_ = root_ / "C" / "BBS" / "MWORK";
        farea_ = Slurp(mwork_ / "FAREA.DAT");
        users_ = Slurp(mwork_ / "USERS.SUP");
    }
    ~CrashEndToEndTest() override { fs::remove_all(root_); }

    static void Generate(const std::string& arguments) {
        const std::string command = std::string(ZAPOK_SAMPLE) + " " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // zapok in a new terminal, started in C:\START (with a fault, its test build
    // zapok_faulty); its process id is written to `pid_`.
    std::unique_ptr<TmuxTerminal> Start(const std::string& fault = "") {
        const std::string command =
            "cd " + (root_ / "C" / "START").string() + " && sh -c 'echo $$ > " +
            pid_file().string() + "; exec env " + (fault.empty() ? "" : "ZAPOK_FAULT=" + fault) +
            " " + (fault.empty() ? ZAPOK_BINARY : ZAPOK_FAULTY_BINARY) +
            " --drive C=" + (root_ / "C").string() + " --cdrom E=" + (root_ / "E").string() + "'";
        fs::remove(pid_file());
        return std::make_unique<TmuxTerminal>(command, "xterm-256color");
    }
    fs::path pid_file() const { return root_ / "pid"; }
    pid_t Pid() const { return static_cast<pid_t>(std::stol(Slurp(pid_file()))); }

    // Answers the questions up to the insertion point and waits there.
    void InstallUntilTheInsertionPoint(TmuxTerminal& terminal) {
        struct Step {
            const char* question;
            std::string answer;
        };
        const Step steps[] = {
            {"Enter Drive letter of CD-ROM", "E"},
            {"Enter the Drive Letter to create this directory on", "C"},
            {"Minimum Security Level to use", "10"},
            {"Enter Default Upload File Area Path", "C:\\UPLOAD"},
            {"Make This Directory", ""},
            {"Enter Directory for Index Files", "C:\\IDX"},
            {"Make This Directory", ""},
        };
        for (const Step& step : steps) {
            ASSERT_TRUE(terminal.WaitForText(step.question, std::chrono::seconds(10)))
                << step.question << "\n"
                << terminal.Screen();
            if (!step.answer.empty()) terminal.SendText(step.answer);
            terminal.SendKeys({"Enter"});
            // The next question must not see this one still on the screen.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        ASSERT_TRUE(terminal.WaitForText("Enter File Area Number to Start Inserting",
                                         std::chrono::seconds(10)))
            << terminal.Screen();
    }

    // Answers the questions up to the insertion point, then waits for the USERS.SUP loop.
    void InstallUntilTheUsersLoop(TmuxTerminal& terminal) {
        InstallUntilTheInsertionPoint(terminal);
        terminal.SendText("2");
        terminal.SendKeys({"Enter"});
        ASSERT_TRUE(
            terminal.WaitForText("Updating Holvan's Users.Sup file", std::chrono::seconds(10)))
            << terminal.Screen();
    }

    void ExpectFilesAsBefore() {
        EXPECT_TRUE(Slurp(mwork_ / "FAREA.DAT") == farea_);
        EXPECT_TRUE(Slurp(mwork_ / "USERS.SUP") == users_);
        for (const char* name : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL", "TEMP.LST", "FAREA.OLD"}) {
            EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
        }
    }

    fs::path root_, mwork_;
    std::string farea_, users_;
};

TEST_F(CrashEndToEndTest, SignalsDuringTheRecordLoopsPutTheFilesRightFirst) {
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        for (const char* made : {"UPLOAD", "IDX", "NOPV15"}) fs::remove_all(root_ / "C" / made);
        auto terminal = Start("slow:20");
        InstallUntilTheUsersLoop(*terminal);
        ASSERT_EQ(kill(Pid(), signal), 0);
        EXPECT_EQ(terminal->WaitForExit(std::chrono::seconds(10)), 128 + signal)
            << terminal->Screen();
        EXPECT_TRUE(terminal->ModesRestored());
        EXPECT_EQ(terminal->Format("#{alternate_on}"), "0");
        ExpectFilesAsBefore();
    }
}

TEST_F(CrashEndToEndTest, AfterAKillTheNextStartUndoesTheUpdateAndSaysSo) {
    {
        auto terminal = Start("slow:20");
        InstallUntilTheUsersLoop(*terminal);
        ASSERT_EQ(kill(Pid(), SIGKILL), 0);
        EXPECT_EQ(terminal->WaitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
    }
    EXPECT_TRUE(fs::exists(mwork_ / "USERS.NEW"));
    auto check = RunProgramCapturing({ZAPOK_BINARY, "--check", (root_ / "C" / "BBS").string()});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("work file USERS.NEW: "), std::string::npos) << check.out;
    EXPECT_TRUE(check.out.ends_with("not consistent\n")) << check.out;

    auto terminal = Start();
    ASSERT_TRUE(
        terminal->WaitForText("Zapok has undone it: both files are as they were before it."))
        << terminal->Screen();
    EXPECT_TRUE(
        terminal->WaitForText("The last update of Holvan's Farea.dat and Users.Sup was "
                              "interrupted."));
    ExpectFilesAsBefore();
    terminal->SendKeys({"Space"});
    ASSERT_TRUE(terminal->WaitForText("Enter Drive letter of CD-ROM")) << terminal->Screen();
    terminal->SendKeys({"Escape"});
    EXPECT_EQ(terminal->WaitForExit(), 0);

    check = RunProgramCapturing({ZAPOK_BINARY, "--check", (root_ / "C" / "BBS").string()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out,
              "FAREA.DAT: 25600 bytes, 20 file areas\n"
              "MCONF.DAT: 25600 bytes, 100 conferences\n"
              "USERS.DAT: 1638400 bytes, 6400 users\n"
              "USERS.SUP: 6656000 bytes, 6400 users x 1040 bytes (10 x 100 conferences + 2 x 20 "
              "areas): matches\n"
              "consistent\n");
}

TEST_F(CrashEndToEndTest, ASecondZapokIsRefusedWhateverIsDeletedAndCheckSaysTheFilesAreInUse) {
    auto first = Start();
    InstallUntilTheInsertionPoint(*first);
    // No lock file, and a sysop who tidies *.LCK and *.NEW away frees nothing.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mwork_)) {
        names.push_back(entry.path().filename().string());
        if (entry.path().extension() == ".LCK" || entry.path().extension() == ".NEW") {
            fs::remove(entry.path());
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FAREA.DAT", "FAREA.NEW", "MCONF.DAT", "TEMP.LST",
                                               "USERS.DAT", "USERS.SUP"}));
    const auto check =
        RunProgramCapturing({ZAPOK_BINARY, "--check", (root_ / "C" / "BBS").string()});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("FAREA.DAT: 25600 bytes, 20 file areas, in use by a running zapok\n"),
              std::string::npos)
        << check.out;
    EXPECT_TRUE(check.out.ends_with("\nin use by a running zapok\n")) << check.out;

    auto second = Start();
    ASSERT_TRUE(second->WaitForText("Another Zapok is Running on this BBS!")) << second->Screen();
    second->SendKeys({"Space"});
    EXPECT_EQ(second->WaitForExit(), 1);
    EXPECT_TRUE(second->WaitForText("zapok: another zapok is running on the BBS in C:\\BBS"))
        << second->Screen();

    // The first one's work file was deleted under it: its disk ends before the commit point.
    first->SendText("2");
    first->SendKeys({"Enter"});
    ASSERT_TRUE(first->WaitForText("Zapok's Work File FAREA.NEW was Removed!")) << first->Screen();
    first->SendKeys({"Space"});
    EXPECT_EQ(first->WaitForExit(), 1);
    ExpectFilesAsBefore();
    EXPECT_EQ(RunProgramCapturing({ZAPOK_BINARY, "--check", (root_ / "C" / "BBS").string()}).status,
              0);
}

}  // namespace
