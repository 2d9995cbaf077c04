// The installer's screen as a sysop sees it in tmux at 80 x 25 under the terminal types and
// locales that they log in with: a solid work area and its shadows in every character set, the
// size notice that keeps typed keys from the screen under it, the notice and the whole screen
// again during a record loop, the progress bar on a monochrome terminal, and "Hit Any Key"
// taking keys that have no code of their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host.h"
#include "support/locales.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AnswerInTurn;
using testing_support::TerminalCell;
using testing_support::TerminalSetup;
using testing_support::TmuxTerminal;
using Cells = std::vector<std::vector<TerminalCell>>;

// The drive question's box (columns 17 to 62, rows 12 to 14) and its shadow.
bool InPromptBox(int row, int column) {
    return row >= 12 && row <= 14 && column >= 17 && column <= 62;
}
bool InPromptShadow(int row, int column) {
    return (row == 15 && column >= 19 && column <= 64) ||
           (row >= 13 && row <= 15 && (column == 63 || column == 64));
}

// A block of the work area (15 on 0) or of a shadow on it (7 on 0) as it shows: the block
// glyph in that colour, a blank in it (light grey on 8 colours, reversed without colours), or,
// for the shadow where grey is the work area's colour too, a checker board.
// (Without colours the foreground is the terminal's own, -1.)
bool LooksLikeWorkArea(const TerminalCell& cell) {
    if (cell.glyph == "█") {
        return cell.foreground == 15 ||
               (cell.bold && (cell.foreground == 7 || cell.foreground == -1));
    }
    return cell.glyph == " " && (cell.background == 15 || cell.background == 7 || cell.reverse);
}
bool LooksLikeShadow(const TerminalCell& cell) {
    if (cell.glyph == "█") return !cell.bold && (cell.foreground == 7 || cell.foreground == -1);
    if (cell.glyph == "▒" || (cell.glyph == "a" && cell.line_drawing)) return !cell.reverse;
    return cell.glyph == " " && cell.background == 7;
}

class ScreenEndToEndTest : public ::testing::Test {
  protected:
    void GenerateBbs(const std::string& sizes = "--areas 2 --conferences 1 --users 1") {
        testing_support::Generate("bbs", root_ / "C", sizes);
    }
    void GenerateCd() {
        testing_support::Generate("cd", root_ / "E", "--volume 15 --areas 2 --files 1");
    }

    // zapok started in C:\START with the CD-ROM drive E, under `setup` (with `stops`, its test
    // build).
    std::unique_ptr<TmuxTerminal> Start(const TerminalSetup& setup,
                                        const std::vector<std::string>& stops = {}) {
        return std::make_unique<TmuxTerminal>(
            testing_support::ZapokCommand(root_ / "C" / "START",
                                          {"--drive", "C=" + (root_ / "C").string(), "--cdrom",
                                           "E=" + (root_ / "E").string()},
                                          stops),
            setup);
    }

    testing_support::TempFolder root_;
};

struct LocaleCase {
    const char* what;
    std::vector<std::string> environment;
};

// Every locale a sysop may bring, each with every terminal type: no '#' and no other stand-in
// in the work area, and the shadow apart from it.
void ExpectSolidWorkArea(TmuxTerminal& terminal) {
    ASSERT_TRUE(terminal.WaitForText("Enter Drive letter of CD-ROM to install:"))
        << terminal.Screen();
    const Cells cells = terminal.Cells();
    ASSERT_GE(cells.size(), 23u);
    int work_area = 0;
    for (int row = 3; row <= 23; ++row) {
        // Cells that the terminal erased at the end of a row are not listed by tmux.
        for (int column = 1; column <= static_cast<int>(cells[row - 1].size()); ++column) {
            const TerminalCell& cell = cells[row - 1][column - 1];
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            ASSERT_NE(cell.glyph, "#");
            if (InPromptBox(row, column)) continue;
            if (InPromptShadow(row, column)) {
                EXPECT_TRUE(LooksLikeShadow(cell)) << cell.glyph;
            } else {
                EXPECT_TRUE(LooksLikeWorkArea(cell)) << cell.glyph;
                ++work_area;
            }
        }
    }
    EXPECT_GT(work_area, 0);
}

class WorkAreaTest : public ScreenEndToEndTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void ExpectSolidIn(const std::vector<LocaleCase>& locales) {
        GenerateBbs();
        for (const LocaleCase& locale : locales) {
            SCOPED_TRACE(locale.what);
            auto terminal = Start({GetParam(), locale.environment});
            ExpectSolidWorkArea(*terminal);
        }
    }
};

TEST_P(WorkAreaTest, IsSolidInEveryLocale) {
    ExpectSolidIn({
        {"LANG=C", {"LC_ALL", "LC_CTYPE", "LANG=C"}},
        {"LC_ALL=POSIX", {"LC_ALL=POSIX"}},
        {"no locale", {"LC_ALL", "LC_CTYPE", "LANG"}},
        {"a UTF-8 locale that is not installed", {"LC_ALL=xx_YY.UTF-8"}},
        {"LC_CTYPE=UTF-8", {"LC_ALL", "LANG", "LC_CTYPE=UTF-8"}},
        {"C.UTF-8", {"LC_ALL=C.UTF-8"}},
    });
}

TEST_P(WorkAreaTest, IsSolidInLatin1) {
    std::string why;
    auto latin1 = testing_support::MadeLocale("en_US.ISO-8859-1", "en_US", "ISO-8859-1", why);
    if (!latin1) GTEST_SKIP() << why;
    ExpectSolidIn({{"en_US.ISO-8859-1", *latin1}});
}

INSTANTIATE_TEST_SUITE_P(Terms, WorkAreaTest,
                         ::testing::Values("xterm", "xterm-256color", "vt100", "vt220", "screen",
                                           "tmux-256color"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// Started at 80 x 24, the size most terminals open with: what is typed under the notice does
// not answer the question that the notice hides.
TEST_F(ScreenEndToEndTest, KeysTypedUnderTheSizeNoticeAreDropped) {
    GenerateBbs();
    GenerateCd();
    auto terminal = Start({"xterm-256color", {"LC_ALL=C.UTF-8"}, 80, 24});
    ASSERT_TRUE(terminal->WaitForText("at least 80 x 25 (it is 80 x 24)")) << terminal->Screen();
    terminal->SendText("E");
    terminal->SendKeys({"Enter"});
    // A size change while still too small: the notice follows it, and the keys were read first.
    terminal->Resize(79, 24);
    ASSERT_TRUE(terminal->WaitForText("(it is 79 x 24)")) << terminal->Screen();
    terminal->Resize(80, 25);
    ASSERT_TRUE(terminal->WaitForText("Enter Drive letter of CD-ROM to install:"))
        << terminal->Screen();
    const Cells cells = terminal->Cells();
    EXPECT_EQ(cells[12][59].glyph, " ") << terminal->Screen();  // the answer field, empty
    EXPECT_EQ(terminal->Screen().find("at least 80 x 25"), std::string::npos);
    terminal->SendText("E");
    terminal->SendKeys({"Enter"});
    EXPECT_TRUE(terminal->WaitForText("Enter the Drive Letter to create this directory on"))
        << terminal->Screen();
}

// The notice wraps within whatever width the window has, a size kept on one line where it
// fits, and nothing else stands on the screen.
TEST_F(ScreenEndToEndTest, TheSizeNoticeWrapsWithinTheWindow) {
    GenerateBbs();
    GenerateCd();
    struct Case {
        int columns, rows;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {80, 24, {"Please make the terminal at least 80 x 25 (it is 80 x 24)"}},
        {40, 25, {"Please make the terminal at least", "80 x 25 (it is 40 x 25)"}},
        {12, 25, {"Please make", "the terminal", "at least", "80 x 25 (it", "is 12 x 25)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        auto terminal = Start({"xterm-256color", {"LC_ALL=C.UTF-8"}, c.columns, c.rows});
        ASSERT_TRUE(terminal->WaitForText(c.lines.back())) << terminal->Screen();
        std::vector<std::string> lines = terminal->Lines();
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        EXPECT_EQ(lines, c.lines) << terminal->Screen();
    }
}

// A BBS whose USERS.SUP loop shows every percentage.
constexpr const char* LargeBbs = "--areas 20 --conferences 100 --users 6400";

// The USERS.SUP loop, stopped where it begins, is made too small; where it stops next (on its
// way, not at a key wait) it shows the notice, and after the window is large again, where it
// stops then, the whole screen.
TEST_F(ScreenEndToEndTest, ARecordLoopShowsTheNoticeAndThenTheWholeScreen) {
    GenerateBbs(LargeBbs);
    GenerateCd();
    auto terminal = Start({"xterm-256color", {"LC_ALL=C.UTF-8"}},
                          {"Updating Holvan's Users.Sup file", " 55%", " 60%"});
    ASSERT_TRUE(AnswerInTurn(*terminal, testing_support::UpToTheRecordLoops));
    const auto zapok = testing_support::FirstStop(*terminal);
    ASSERT_TRUE(zapok.has_value()) << terminal->Screen();
    ASSERT_TRUE(terminal->WaitForText("Updating Holvan's Users.Sup file")) << terminal->Screen();
    terminal->Resize(60, 20);
    ASSERT_TRUE(testing_support::NextStop(*zapok)) << terminal->Screen();
    ASSERT_TRUE(terminal->WaitForText("at least 80 x 25 (it is 60 x 20)")) << terminal->Screen();
    terminal->Resize(80, 25);
    ASSERT_TRUE(testing_support::NextStop(*zapok)) << terminal->Screen();
    ASSERT_TRUE(terminal->WaitForText(" 60%")) << terminal->Screen();
    const std::vector<std::string> lines = terminal->Lines();
    ASSERT_EQ(lines.size(), 25u);
    // Still in the loop, with every row back: the title, the work area, the footer.
    const std::string screen = terminal->Screen();
    EXPECT_NE(screen.find("Updating Holvan's Users.Sup file"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Create File Area Index Files Now"), std::string::npos) << screen;
    for (int row = 3; row <= 23; ++row) {
        EXPECT_TRUE(lines[row - 1].starts_with("█")) << "row " << row << "\n" << screen;
    }
    EXPECT_NE(lines[23].find("For use with Holvan 5.x only!"), std::string::npos) << screen;
    EXPECT_NE(lines[24].find("Volumes: 13, 14, 15, 16 & 17"), std::string::npos) << screen;
    kill(*zapok, SIGCONT);
}

// On a monochrome terminal the bar grows as a checker board through the reversed track, and
// the percentage on it stays readable.
TEST_F(ScreenEndToEndTest, TheProgressBarIsSeenWithoutColours) {
    GenerateCd();
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        fs::remove_all(root_ / "C");
        GenerateBbs(LargeBbs);
        auto terminal = Start({"vt100", {std::string("LC_ALL=") + locale}},
                              {"Updating Holvan's Users.Sup file", " 60%"});
        ASSERT_TRUE(AnswerInTurn(*terminal, testing_support::UpToTheRecordLoops));
        const auto zapok = testing_support::FirstStop(*terminal);
        ASSERT_TRUE(zapok.has_value() && testing_support::NextStop(*zapok)) << terminal->Screen();
        // Past half way (the bar reaches column 45) and not yet at the end, with the percentage
        // written over the bar (the bar is drawn first at each step of 5 %).
        Cells cells;
        ASSERT_TRUE(terminal->WaitUntil([&] {
            cells = terminal->Cells();
            return cells.size() >= 20 && cells[19].size() >= 70 &&
                   terminal->Screen().find("Updating Holvan's Users.Sup file") !=
                       std::string::npos &&
                   std::isdigit(static_cast<unsigned char>(cells[19][40].glyph[0])) &&
                   cells[19][44].glyph != " " && cells[19][69].glyph == " ";
        })) << terminal->Screen();
        const TerminalCell& bar = cells[19][10];  // column 11
        EXPECT_TRUE(bar.glyph == "▒" || (bar.glyph == "a" && bar.line_drawing)) << bar.glyph;
        EXPECT_FALSE(bar.reverse);
        const TerminalCell& track = cells[19][69];  // column 70
        EXPECT_EQ(track.glyph, " ");
        EXPECT_TRUE(track.reverse);
        EXPECT_TRUE(cells[19][40].reverse) << "the percentage";  // column 41, a digit
        kill(*zapok, SIGCONT);
        terminal->SendKeys({"Enter"});
        ASSERT_TRUE(terminal->WaitForText("Add another Night Owl CDROM Disk Now"))
            << terminal->Screen();
        terminal->SendText("n");
        terminal->SendKeys({"Enter"});
        EXPECT_EQ(terminal->WaitForExit(), 0) << terminal->Screen();
    }
}

// "Hit Any Key": keys that the PC has codes for with Shift or Ctrl, and sequences no table
// knows, end the wait as any key does.
TEST_F(ScreenEndToEndTest, HitAnyKeyTakesEveryKey) {
    fs::create_directories(root_ / "C" / "START");
    // The box of a missing ZAPOK.CFG: after the key the run ends, with status 1.
    for (const char* key : {"S-F5", "C-Up", "M-Home", "M-x"}) {
        SCOPED_TRACE(key);
        auto terminal = Start({"xterm-256color", {"LC_ALL=C.UTF-8"}});
        ASSERT_TRUE(terminal->WaitForText("Hit Any Key to Continue")) << terminal->Screen();
        terminal->SendKeys({key});
        EXPECT_EQ(terminal->WaitForExit(), 1) << terminal->Screen();
    }
    auto terminal = Start({"xterm-256color", {"LC_ALL=C.UTF-8"}});
    ASSERT_TRUE(terminal->WaitForText("Hit Any Key to Continue")) << terminal->Screen();
    terminal->SendText("\x1b[99~");
    EXPECT_EQ(terminal->WaitForExit(), 1) << terminal->Screen();
}

}  // namespace
