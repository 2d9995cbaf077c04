// The program's command line from outside: exit statuses, the one-line messages on standard
// error, and that a usage error leaves the terminal alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/zapok_in_tmux.h"

namespace {

using testing_support::RunProgramCapturing;

// ZAPOK_VERSION has to be a string literal macro, since the expected line is made by joining
// adjacent literals. The help is checked by its first words, the version output as a whole.
TEST(CommandLineEndToEndTest, HelpAndVersionEndWithStatus0) {
    auto help = RunProgramCapturing({ZAPOK_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: zapok [--drive X=DIR]... [--cdrom X=PATH]..."))
        << help.out;
    EXPECT_EQ(help.err, "");
    auto version = RunProgramCapturing({ZAPOK_BINARY, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zapok " ZAPOK_VERSION "\n");
}

// Standard error is compared whole, so a second line or a changed word fails the case, and
// standard output must stay empty.
TEST(CommandLineEndToEndTest, UsageErrorsEndWithStatus2AndOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string message;
    };
    // The second case maps C and then c: letters count without regard to case, --drive and --cdrom
    // share one set of letters, and the message shows the upper-case one.
    const Case cases[] = {
        {{"--bogus"}, {}, "zapok: unknown option '--bogus' (try --help)\n"},
        {{"--drive", "C=/tmp", "--cdrom", "c=/"}, {}, "zapok: drive C is mapped twice\n"},
        {{}, {}, "zapok: standard input is not a terminal\n"},
        {{"--check"}, {}, "zapok: --check needs BBSROOT, the BBS's root directory\n"},
        {{"--check", "/no/such/bbs"}, {}, "zapok: --check /no/such/bbs: not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {ZAPOK_BINARY};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Standard input from /dev/null is what makes the case without arguments end at the
        // terminal check, even when the tests themselves are run from a terminal.
        auto result = RunProgramCapturing(arguments, "/dev/null", c.environment);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
    }
}

// The fault injection is in the test build zapok_faulty alone: zapok neither reads ZAPOK_FAULT
// nor tells of it.
TEST(CommandLineEndToEndTest, OnlyTheTestBuildKnowsZapokFault) {
    const std::string no_terminal = "zapok: standard input is not a terminal\n";
    struct Case {
        const char* binary;
        const char* fault;
        std::string message;
    };
    // With kill, which lacks its colon and number, the test build complains of the value alone,
    // without the terminal message: the value is checked first. With count it goes on to the
    // terminal check and then adds its tally, 0 here.
    const Case cases[] = {
        {ZAPOK_BINARY, "ZAPOK_FAULT=kill", no_terminal},
        {ZAPOK_BINARY, "ZAPOK_FAULT=count", no_terminal},
        {ZAPOK_FAULTY_BINARY, "ZAPOK_FAULT=kill",
         "zapok: bad ZAPOK_FAULT 'kill': expected count, or kill, powercut, shutdown, enospc, "
         "eio or slow, a colon and a number from 1\n"},
        {ZAPOK_FAULTY_BINARY, "ZAPOK_FAULT=count",
         no_terminal + "zapok: 0 host calls changed files\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.binary) + " " + c.fault);
        auto result = RunProgramCapturing({c.binary}, "/dev/null", {c.fault});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.message);
    }
    auto help = RunProgramCapturing({ZAPOK_BINARY, "--help"});
    EXPECT_EQ(help.out.find("ZAPOK_FAULT"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("ZAPOK_STOP_AT"), std::string::npos) << help.out;
    auto test_help = RunProgramCapturing({ZAPOK_FAULTY_BINARY, "--help"});
    // The test build's help must begin with the whole of zapok's help. The search below starts at
    // that length, so the test aid's text can only be found in what follows it.
    EXPECT_EQ(test_help.out.substr(0, help.out.size()), help.out);
    EXPECT_NE(test_help.out.find("\nTest aid: ZAPOK_FAULT=KIND:N puts a fault", help.out.size()),
              std::string::npos)
        << test_help.out;
}

// So are the stop points: where the screen shows the text of ZAPOK_STOP_AT, the test build
// stops until it is continued; zapok goes on.
TEST(CommandLineEndToEndTest, OnlyTheTestBuildStopsAtZapokStopAt) {
    // The folder has no ZAPOK.CFG, so each run soon shows a box that waits for a key and then ends
    // with status 1.
    const testing_support::TempFolder empty;
    const std::vector<std::string> arguments = {"--drive", "C=" + empty.path().string()};
    testing_support::TmuxTerminal zapok(
        testing_support::ZapokCommand(empty.path(), arguments),
        {"xterm-256color", {"LC_ALL=C.UTF-8", "ZAPOK_STOP_AT=Hit Any Key"}});
    ASSERT_TRUE(zapok.WaitForText("Hit Any Key to Continue")) << zapok.Screen();
    zapok.SendKeys({"Space"});
    EXPECT_EQ(zapok.WaitForExit(), 1) << zapok.Screen();

    testing_support::TmuxTerminal test_build(
        testing_support::ZapokCommand(empty.path(), arguments, {"Hit Any Key"}), "xterm-256color");
    const auto stopped = testing_support::FirstStop(test_build);
    // This has to be an ASSERT: the process id is dereferenced for kill further down, which an
    // empty optional does not allow.
    ASSERT_TRUE(stopped.has_value()) << test_build.Screen();
    EXPECT_TRUE(test_build.WaitForText("Hit Any Key to Continue")) << test_build.Screen();
    // The key is sent while the process is stopped, so it waits in the terminal's input until
    // SIGCONT lets the program read it.
    test_build.SendKeys({"Space"});
    ASSERT_EQ(kill(*stopped, SIGCONT), 0);
    EXPECT_EQ(test_build.WaitForExit(), 1) << test_build.Screen();
}

TEST(CommandLineEndToEndTest, ATerminalThatCannotShowTheScreenIsAUsageError) {
    struct Case {
        const char* term;
        const char* message;
    };
    const Case cases[] = {
        {"dumb", "zapok: the terminal (TERM=dumb) cannot show the screen"},
        {"no-such-terminal", "zapok: unknown terminal type \"no-such-terminal\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        // Started without arguments inside tmux, zapok has a real terminal as standard input, so
        // only TERM can be the reason for status 2.
        testing_support::TmuxTerminal terminal(testing_support::ShellQuote(ZAPOK_BINARY), c.term);
        EXPECT_EQ(terminal.WaitForExit(), 2);
        EXPECT_TRUE(terminal.WaitForText(c.message)) << terminal.Screen();
        // Asked after the exit, so it tells what the program left behind: 0 means that the pane
        // shows the normal screen, not the alternate one.
        EXPECT_EQ(terminal.Format("#{alternate_on}"), "0");
        EXPECT_TRUE(terminal.ModesRestored());
    }
}

}  // namespace
