// The crash safety of zapok in a real terminal (tmux at 80 x 25): SIGHUP, SIGTERM and SIGINT
// during the record loops put the BBS files right, give the terminal back and end with
// 128 + the signal; after a kill the next start says how it put the files right, or, where a
// file was changed by hand since, that it changed nothing; a second
// zapok on the same BBS is refused, whatever is deleted in MWORK; zapok --check reports on the
// files, also while a zapok runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/crash_run.h"
#include "support/host.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AnswerInTurn;
using testing_support::ReadFile;
using testing_support::RunProgramCapturing;
using testing_support::TmuxTerminal;

class CrashEndToEndTest : public ::testing::Test {
  protected:
    CrashEndToEndTest() {
        testing_support::Generate("bbs", root_ / "C", "--areas 20 --conferences 100 --users 6400");
        testing_support::Generate("cd", root_ / "E", "--volume 15 --areas 2 --files 1");
        farea_ = ReadFile(mwork_ / "FAREA.DAT");
        users_ = ReadFile(mwork_ / "USERS.SUP");
    }

    // zapok in a new terminal, started in C:\START (with `stops`, its test build).
    std::unique_ptr<TmuxTerminal> Start(const std::vector<std::string>& stops = {}) {
        return std::make_unique<TmuxTerminal>(
            testing_support::ZapokCommand(root_ / "C" / "START",
                                          {"--drive", "C=" + (root_ / "C").string(), "--cdrom",
                                           "E=" + (root_ / "E").string()},
                                          stops),
            "xterm-256color");
    }

    // Answers the questions up to the record loops and waits until the USERS.SUP loop has
    // stopped itself half way (where it begins first: the FAREA.DAT loop before it shows
    // percentages too), with USERS.NEW half written; `zapok` is its process.
    ::testing::AssertionResult StopHalfWayThroughTheUsersLoop(TmuxTerminal& terminal,
                                                              pid_t& zapok) {
        if (auto answered = AnswerInTurn(terminal, testing_support::UpToTheRecordLoops);
            !answered) {
            return answered;
        }
        const auto stopped = testing_support::FirstStop(terminal);
        if (!stopped || !testing_support::NextStop(*stopped) || !terminal.WaitForText(" 50%")) {
            return ::testing::AssertionFailure() << "not stopped half way\n" << terminal.Screen();
        }
        zapok = *stopped;
        return ::testing::AssertionSuccess();
    }
    static inline const std::vector<std::string> HalfWayThroughTheUsersLoop = {
        "Updating Holvan's Users.Sup file", " 50%"};

    void ExpectFilesAsBefore() {
        EXPECT_TRUE(ReadFile(mwork_ / "FAREA.DAT") == farea_);
        EXPECT_TRUE(ReadFile(mwork_ / "USERS.SUP") == users_);
        for (const char* name : {"FAREA.NEW", "USERS.NEW", "ZAPOK.JNL", "TEMP.LST", "FAREA.OLD"}) {
            EXPECT_FALSE(fs::exists(mwork_ / name)) << name;
        }
    }

    testing_support::TempFolder root_;
    const fs::path mwork_ = root_ / "C" / "BBS" / "MWORK";
    std::string farea_, users_;
};

TEST_F(CrashEndToEndTest, SignalsDuringTheRecordLoopsPutTheFilesRightFirst) {
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        for (const char* made : {"UPLOAD", "IDX", "NOPV15"}) fs::remove_all(root_ / "C" / made);
        auto terminal = Start(HalfWayThroughTheUsersLoop);
        pid_t zapok = -1;
        ASSERT_TRUE(StopHalfWayThroughTheUsersLoop(*terminal, zapok));
        ASSERT_EQ(kill(zapok, signal), 0);
        ASSERT_EQ(kill(zapok, SIGCONT), 0);
        EXPECT_EQ(terminal->WaitForExit(std::chrono::seconds(10)), 128 + signal)
            << terminal->Screen();
        EXPECT_TRUE(terminal->ModesRestored());
        EXPECT_EQ(terminal->Format("#{alternate_on}"), "0");
        ExpectFilesAsBefore();
    }
}

// Without a terminal (an answers file, standard input from /dev/null), a signal half way
// through the USERS.SUP loop puts the files right as at the screen, and standard error says so.
TEST_F(CrashEndToEndTest, ASignalDuringAnUnattendedRunPutsTheFilesRightFirst) {
    const fs::path answers = root_ / "answers.txt", err = root_ / "err.txt";
    testing_support::WriteFile(answers,
                               "cd-drive = E\nlist-drive = C\nmake-directories = yes\n"
                               "security-level = 10\nupload-path = C:\\UPLOAD\n"
                               "index-path = C:\\IDX\ninsert-at = 2\ncreate-index-files = yes\n"
                               "install-again = no\n");
    TmuxTerminal terminal(testing_support::ZapokCommand(
                              root_ / "C" / "START",
                              {"--drive", "C=" + (root_ / "C").string(), "--cdrom",
                               "E=" + (root_ / "E").string(), "--answers", answers.string()},
                              HalfWayThroughTheUsersLoop) +
                              " </dev/null 2>" + testing_support::ShellQuote(err.string()),
                          "xterm-256color");
    const auto zapok = testing_support::FirstStop(terminal);
    ASSERT_TRUE(zapok && testing_support::NextStop(*zapok)) << ReadFile(err);
    EXPECT_TRUE(fs::exists(mwork_ / "USERS.NEW")) << "stopped in the USERS.SUP loop";
    ASSERT_EQ(kill(*zapok, SIGTERM), 0);
    ASSERT_EQ(kill(*zapok, SIGCONT), 0);
    EXPECT_EQ(terminal.WaitForExit(std::chrono::seconds(10)), 128 + SIGTERM) << ReadFile(err);
    EXPECT_NE(ReadFile(err).find("zapok: disk V15 not installed: the run was stopped by signal 15"),
              std::string::npos)
        << ReadFile(err);
    ExpectFilesAsBefore();
}

// Ctrl-C, the terminal's interrupt character, is the interrupt at any moment: half way
// through the USERS.SUP loop, which reads no keys, the files are put right, the terminal is
// given back, a line says what became of the disk, and the status is 128 + SIGINT.
TEST_F(CrashEndToEndTest, CtrlCDuringTheRecordLoopStopsTheRunAsAnInterruptDoes) {
    auto terminal = Start(HalfWayThroughTheUsersLoop);
    pid_t zapok = -1;
    ASSERT_TRUE(StopHalfWayThroughTheUsersLoop(*terminal, zapok));
    terminal->SendKeys({"C-c"});
    ASSERT_EQ(kill(zapok, SIGCONT), 0);
    EXPECT_EQ(terminal->WaitForExit(std::chrono::seconds(10)), 128 + SIGINT) << terminal->Screen();
    EXPECT_TRUE(terminal->ModesRestored());
    EXPECT_EQ(terminal->Format("#{alternate_on}"), "0");
    EXPECT_TRUE(
        terminal->WaitForText("zapok: disk V15 not installed: the run was stopped by "
                              "signal 2"))
        << terminal->Screen();
    ExpectFilesAsBefore();
}

// Ctrl-C at a question: the files are put right, the terminal given back, and the status is
// 128 + SIGINT.
TEST_F(CrashEndToEndTest, CtrlCAtAQuestionStopsTheRunAsAnInterruptDoes) {
    auto terminal = Start();
    ASSERT_TRUE(AnswerInTurn(*terminal, testing_support::UpToTheInsertionPoint));
    ASSERT_TRUE(terminal->WaitForText("Enter File Area Number to Start Inserting"))
        << terminal->Screen();
    terminal->SendKeys({"C-c"});
    EXPECT_EQ(terminal->WaitForExit(std::chrono::seconds(10)), 128 + SIGINT) << terminal->Screen();
    EXPECT_TRUE(terminal->ModesRestored());
    EXPECT_EQ(terminal->Format("#{alternate_on}"), "0");
    ExpectFilesAsBefore();
}

TEST_F(CrashEndToEndTest, AfterAKillTheNextStartUndoesTheUpdateAndSaysSo) {
    {
        auto terminal = Start(HalfWayThroughTheUsersLoop);
        pid_t zapok = -1;
        ASSERT_TRUE(StopHalfWayThroughTheUsersLoop(*terminal, zapok));
        ASSERT_EQ(kill(zapok, SIGKILL), 0);
        EXPECT_EQ(terminal->WaitForExit(std::chrono::seconds(10)), 128 + SIGKILL);
    }
    EXPECT_TRUE(fs::exists(mwork_ / "USERS.NEW"));
    auto check = RunProgramCapturing({ZAPOK_BINARY, "--check", (root_ / "C" / "BBS").string()});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("work file USERS.NEW: "), std::string::npos) << check.out;
    EXPECT_TRUE(check.out.ends_with("not consistent\n")) << check.out;

    auto terminal = Start();
    // Killed before the backups-to-be were made: nothing tells what the live files were then,
    // and the box says only what zapok did.
    ASSERT_TRUE(terminal->WaitForText(
        "Zapok has Undone it: it Deleted its Work Files, Changed Nothing Else."))
        << terminal->Screen();
    EXPECT_TRUE(
        terminal->WaitForText("The Last Update of FAREA.DAT and USERS.SUP was "
                              "Interrupted."));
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
    ASSERT_TRUE(AnswerInTurn(*first, testing_support::UpToTheInsertionPoint));
    ASSERT_TRUE(first->WaitForText("Enter File Area Number to Start Inserting")) << first->Screen();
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

// A kill after the backups-to-be were made, then FAREA.DAT deleted by hand: FAREA.ZBK is all
// that is left of it. The next start changes nothing, says so in a box and on standard error,
// and ends with status 1; so does the start after it.
TEST_F(CrashEndToEndTest, AFileRemovedByHandAfterAKillIsNeverGuessedAt) {
    testing_support::WriteFile(mwork_ / "ZAPOK.HST", "");
    testing_support::WriteFile(mwork_ / "ZAPOK.HSN", "disk 1: volume V15\n");
    fs::create_hard_link(mwork_ / "ZAPOK.HST", mwork_ / "ZAPOK.HSZ");
    testing_support::WriteFile(mwork_ / "FAREA.NEW", farea_ + std::string(1280, 'n'));
    testing_support::WriteFile(mwork_ / "USERS.NEW", users_);
    fs::create_hard_link(mwork_ / "FAREA.DAT", mwork_ / "FAREA.ZBK");
    fs::create_hard_link(mwork_ / "USERS.SUP", mwork_ / "USERS.ZBK");
    fs::remove(mwork_ / "FAREA.DAT");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        auto terminal = Start();
        ASSERT_TRUE(
            terminal->WaitForText("Holvan's Files were Changed after the Update was Interrupted!"))
            << terminal->Screen();
        EXPECT_TRUE(terminal->WaitForText(
            "FAREA.DAT: missing; FAREA.ZBK holds it as it was before the update"))
            << terminal->Screen();
        EXPECT_TRUE(terminal->WaitForText("Zapok Changed Nothing. Put the Files Right by Hand"));
        terminal->SendKeys({"Space"});
        EXPECT_EQ(terminal->WaitForExit(), 1);
        EXPECT_TRUE(terminal->WaitForText(
            "zapok: the BBS files in C:\\BBS\\MWORK were changed after the update was"))
            << terminal->Screen();
        EXPECT_TRUE(ReadFile(mwork_ / "FAREA.ZBK") == farea_);
        EXPECT_FALSE(fs::exists(mwork_ / "FAREA.DAT"));
    }
    const auto check =
        RunProgramCapturing({ZAPOK_BINARY, "--check", (root_ / "C" / "BBS").string()});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("the next start of zapok changes nothing\n"), std::string::npos)
        << check.out;
}

// SIGTERM during zapok --undo, its host calls slowed so that it runs for seconds: the files are
// put right as the installer puts them, on whichever side of the undo's commit point the stop
// came, a line on standard error says which, and the status is 128 + 15.
TEST(UndoEndToEndTest, ASignalDuringTheUndoPutsTheFilesRightAndSaysSo) {
    testing_support::TempFolder temp;
    const fs::path root = temp / "tree";
    const fs::path mwork = root / "C" / "BBS" / "MWORK";
    testing_support::MakeSweepTree(root);
    const testing_support::BbsFiles pristine = testing_support::ReadBbsFiles(root);
    ASSERT_EQ(
        testing_support::RunInstallerChild(root, {}, testing_support::Operator::Install).status, 0);
    const testing_support::BbsFiles installed = testing_support::ReadBbsFiles(root);
    TmuxTerminal terminal("cd " + testing_support::ShellQuote((root / "C" / "START").string()) +
                              " && env ZAPOK_FAULT=slow:40 " +
                              testing_support::ShellQuote(ZAPOK_FAULTY_BINARY) + " --drive " +
                              testing_support::ShellQuote("C=" + (root / "C").string()) + " --undo",
                          "xterm-256color");
    // Once the undo has begun its work files, it is stopped.
    ASSERT_TRUE(terminal.WaitUntil([&] { return fs::exists(mwork / "FAREA.NEW"); }))
        << terminal.Screen();
    const std::optional<pid_t> zapok = terminal.ProcessOf(ZAPOK_FAULTY_BINARY);
    ASSERT_TRUE(zapok);
    ASSERT_EQ(kill(*zapok, SIGTERM), 0);
    EXPECT_EQ(terminal.WaitForExit(), 128 + SIGTERM);
    const testing_support::BbsFiles now = testing_support::ReadBbsFiles(root);
    if (now.farea == installed.farea) {
        EXPECT_TRUE(
            terminal.WaitForText("zapok: the undo was stopped by signal 15; nothing was "
                                 "undone"))
            << terminal.Screen();
        EXPECT_TRUE(now.users == installed.users);
    } else {
        EXPECT_TRUE(now.farea == pristine.farea);
        EXPECT_TRUE(now.users == pristine.users);
        EXPECT_TRUE(terminal.WaitForText("was finished before the stop by signal 15"))
            << terminal.Screen();
    }
    for (const char* name : {"FAREA.NEW", "USERS.NEW", "ZAPOK.HSN", "ZAPOK.JNL"}) {
        EXPECT_FALSE(fs::exists(mwork / name)) << name;
    }
}
